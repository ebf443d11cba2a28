// Registration of the string package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_String.h")
#include "HighLevel/AI/API/AIScriptAPI_String.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(string)
#include "HighLevel/AI/API/Manifests/string.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the debug package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Debug.h")
#include "HighLevel/AI/API/AIScriptAPI_Debug.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(debug)
#include "HighLevel/AI/API/Manifests/debug.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

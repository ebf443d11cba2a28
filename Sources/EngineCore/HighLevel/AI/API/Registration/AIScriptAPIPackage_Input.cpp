// Registration of the input package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Input.h")
#include "HighLevel/AI/API/AIScriptAPI_Input.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(input)
#include "HighLevel/AI/API/Manifests/input.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

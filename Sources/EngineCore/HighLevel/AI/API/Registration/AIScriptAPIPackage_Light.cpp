// Registration of the light package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Light.h")
#include "HighLevel/AI/API/AIScriptAPI_Light.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(light)
#include "HighLevel/AI/API/Manifests/light.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

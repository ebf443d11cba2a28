// Registration of the dynamics package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Dynamics.h")
#include "HighLevel/AI/API/AIScriptAPI_Dynamics.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(dynamics)
#include "HighLevel/AI/API/Manifests/dynamics.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

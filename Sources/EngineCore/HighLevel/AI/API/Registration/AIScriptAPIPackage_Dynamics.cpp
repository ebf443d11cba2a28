// Registration of the dynamics package: each slot gets the function the package
// built for it, or the not-implemented stub.
#define MIROVIA_API_PACKAGE_HEADER "HighLevel/AI/API/AIScriptAPI_Dynamics.h"
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(dynamics)
#include "HighLevel/AI/API/Manifests/dynamics.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

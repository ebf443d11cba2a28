// Registration of the math package: each slot gets the function the package
// built for it, or the not-implemented stub.
#define MIROVIA_API_PACKAGE_HEADER "HighLevel/AI/API/AIScriptAPI_Math.h"
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(math)
#include "HighLevel/AI/API/Manifests/math.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

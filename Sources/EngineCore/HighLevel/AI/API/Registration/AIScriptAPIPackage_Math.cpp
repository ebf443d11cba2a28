// Registration of the math package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Math.h")
#include "HighLevel/AI/API/AIScriptAPI_Math.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(math)
#include "HighLevel/AI/API/Manifests/math.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

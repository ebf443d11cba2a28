// Registration of the collider package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Collider.h")
#include "HighLevel/AI/API/AIScriptAPI_Collider.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(collider)
#include "HighLevel/AI/API/Manifests/collider.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

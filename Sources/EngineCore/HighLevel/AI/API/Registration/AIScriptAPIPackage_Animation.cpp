// Registration of the animation package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Animation.h")
#include "HighLevel/AI/API/AIScriptAPI_Animation.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(animation)
#include "HighLevel/AI/API/Manifests/animation.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

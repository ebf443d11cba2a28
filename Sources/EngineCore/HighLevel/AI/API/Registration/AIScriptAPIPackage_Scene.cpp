// Registration of the scene package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Scene.h")
#include "HighLevel/AI/API/AIScriptAPI_Scene.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(scene)
#include "HighLevel/AI/API/Manifests/scene.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the camera package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Camera.h")
#include "HighLevel/AI/API/AIScriptAPI_Camera.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(camera)
#include "HighLevel/AI/API/Manifests/camera.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the video package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Video.h")
#include "HighLevel/AI/API/AIScriptAPI_Video.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(video)
#include "HighLevel/AI/API/Manifests/video.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the pixelmap package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_PixelMap.h")
#include "HighLevel/AI/API/AIScriptAPI_PixelMap.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(pixelmap)
#include "HighLevel/AI/API/Manifests/pixelmap.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

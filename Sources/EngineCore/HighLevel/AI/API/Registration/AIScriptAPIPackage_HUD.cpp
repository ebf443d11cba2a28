// Registration of the hud package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_HUD.h")
#include "HighLevel/AI/API/AIScriptAPI_HUD.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(hud)
#include "HighLevel/AI/API/Manifests/hud.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

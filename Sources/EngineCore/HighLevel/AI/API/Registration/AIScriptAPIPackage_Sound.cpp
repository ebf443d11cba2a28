// Registration of the sound package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Sound.h")
#include "HighLevel/AI/API/AIScriptAPI_Sound.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(sound)
#include "HighLevel/AI/API/Manifests/sound.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

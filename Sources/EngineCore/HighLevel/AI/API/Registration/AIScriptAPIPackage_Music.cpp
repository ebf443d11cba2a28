// Registration of the music package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Music.h")
#include "HighLevel/AI/API/AIScriptAPI_Music.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(music)
#include "HighLevel/AI/API/Manifests/music.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the sfx package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Sfx.h")
#include "HighLevel/AI/API/AIScriptAPI_Sfx.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(sfx)
#include "HighLevel/AI/API/Manifests/sfx.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the microphone package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Microphone.h")
#include "HighLevel/AI/API/AIScriptAPI_Microphone.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(microphone)
#include "HighLevel/AI/API/Manifests/microphone.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

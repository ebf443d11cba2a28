// Registration of the system package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_System.h")
#include "HighLevel/AI/API/AIScriptAPI_System.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(system)
#include "HighLevel/AI/API/Manifests/system.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

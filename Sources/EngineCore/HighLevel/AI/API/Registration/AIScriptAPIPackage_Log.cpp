// Registration of the log package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Log.h")
#include "HighLevel/AI/API/AIScriptAPI_Log.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(log)
#include "HighLevel/AI/API/Manifests/log.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the server package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Server.h")
#include "HighLevel/AI/API/AIScriptAPI_Server.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(server)
#include "HighLevel/AI/API/Manifests/server.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the network package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Network.h")
#include "HighLevel/AI/API/AIScriptAPI_Network.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(network)
#include "HighLevel/AI/API/Manifests/network.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

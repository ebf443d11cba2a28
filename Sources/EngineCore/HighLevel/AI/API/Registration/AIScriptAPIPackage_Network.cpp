// Registration of the network package: each slot gets the function the package
// built for it, or the not-implemented stub.
#define MIROVIA_API_PACKAGE_HEADER "HighLevel/AI/API/AIScriptAPI_Network.h"
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(network)
#include "HighLevel/AI/API/Manifests/network.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the object package: each slot gets the function the package
// built for it, or the not-implemented stub.
#define MIROVIA_API_PACKAGE_HEADER "HighLevel/AI/API/AIScriptAPI_Object.h"
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(object)
#include "HighLevel/AI/API/Manifests/object.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

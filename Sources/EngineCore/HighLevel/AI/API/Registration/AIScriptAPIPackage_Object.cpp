// Registration of the object package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Object.h")
#include "HighLevel/AI/API/AIScriptAPI_Object.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(object)
#include "HighLevel/AI/API/Manifests/object.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the application package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Application.h")
#include "HighLevel/AI/API/AIScriptAPI_Application.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(application)
#include "HighLevel/AI/API/Manifests/application.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

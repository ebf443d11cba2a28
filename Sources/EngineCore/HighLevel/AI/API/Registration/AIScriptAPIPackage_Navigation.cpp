// Registration of the navigation package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Navigation.h")
#include "HighLevel/AI/API/AIScriptAPI_Navigation.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(navigation)
#include "HighLevel/AI/API/Manifests/navigation.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

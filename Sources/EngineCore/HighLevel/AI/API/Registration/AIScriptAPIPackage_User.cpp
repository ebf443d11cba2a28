// Registration of the user package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_User.h")
#include "HighLevel/AI/API/AIScriptAPI_User.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(user)
#include "HighLevel/AI/API/Manifests/user.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

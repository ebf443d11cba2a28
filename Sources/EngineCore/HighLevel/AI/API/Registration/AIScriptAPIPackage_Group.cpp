// Registration of the group package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Group.h")
#include "HighLevel/AI/API/AIScriptAPI_Group.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(group)
#include "HighLevel/AI/API/Manifests/group.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

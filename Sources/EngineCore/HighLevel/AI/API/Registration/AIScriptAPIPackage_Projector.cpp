// Registration of the projector package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Projector.h")
#include "HighLevel/AI/API/AIScriptAPI_Projector.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(projector)
#include "HighLevel/AI/API/Manifests/projector.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

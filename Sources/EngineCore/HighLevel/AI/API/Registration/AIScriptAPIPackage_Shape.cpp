// Registration of the shape package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Shape.h")
#include "HighLevel/AI/API/AIScriptAPI_Shape.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(shape)
#include "HighLevel/AI/API/Manifests/shape.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

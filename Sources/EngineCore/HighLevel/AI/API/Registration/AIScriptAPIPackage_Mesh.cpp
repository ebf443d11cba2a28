// Registration of the mesh package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Mesh.h")
#include "HighLevel/AI/API/AIScriptAPI_Mesh.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(mesh)
#include "HighLevel/AI/API/Manifests/mesh.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the cache package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Cache.h")
#include "HighLevel/AI/API/AIScriptAPI_Cache.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(cache)
#include "HighLevel/AI/API/Manifests/cache.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

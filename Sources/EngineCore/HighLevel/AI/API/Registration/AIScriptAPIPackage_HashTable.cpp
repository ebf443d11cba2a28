// Registration of the hashtable package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_HashTable.h")
#include "HighLevel/AI/API/AIScriptAPI_HashTable.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(hashtable)
#include "HighLevel/AI/API/Manifests/hashtable.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

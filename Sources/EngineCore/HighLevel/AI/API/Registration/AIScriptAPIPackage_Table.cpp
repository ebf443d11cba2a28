// Registration of the table package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Table.h")
#include "HighLevel/AI/API/AIScriptAPI_Table.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(table)
#include "HighLevel/AI/API/Manifests/table.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

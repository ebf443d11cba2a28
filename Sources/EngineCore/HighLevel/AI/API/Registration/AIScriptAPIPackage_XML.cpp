// Registration of the xml package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_XML.h")
#include "HighLevel/AI/API/AIScriptAPI_XML.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(xml)
#include "HighLevel/AI/API/Manifests/xml.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

// Registration of the sensor package: every slot gets the function the package
// built for it, or the not-implemented stub.
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"

#if __has_include("HighLevel/AI/API/AIScriptAPI_Sensor.h")
#include "HighLevel/AI/API/AIScriptAPI_Sensor.h"
#endif

MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(sensor)
#include "HighLevel/AI/API/Manifests/sensor.def"
MIROVIA_API_END_PACKAGE_REGISTRATION

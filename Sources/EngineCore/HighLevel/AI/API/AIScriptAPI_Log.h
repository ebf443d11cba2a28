#pragma once

#include "HighLevel/AI/API/AINativeAPISlots.h"
#include "QVXX/QVXXAIVariable.h"

namespace Mirovia {
namespace EngineCore {

// The log package: script lines on the engine log in the scripting category,
// and the engine log switch.

// Any number of values joined into one line (a lone string is written as it
// is); nothing while the log is off.
int AIScriptAPI_log_message(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
int AIScriptAPI_log_warning(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
int AIScriptAPI_log_error(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
// bEnable: a boolean gives its value, nil off, anything else on.
int AIScriptAPI_log_enable(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
// -> boolean.
int AIScriptAPI_log_isEnabled(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);

MIROVIA_API_IMPLEMENT(log, message, AIScriptAPI_log_message)
MIROVIA_API_IMPLEMENT(log, warning, AIScriptAPI_log_warning)
MIROVIA_API_IMPLEMENT(log, error, AIScriptAPI_log_error)
MIROVIA_API_IMPLEMENT(log, enable, AIScriptAPI_log_enable)
MIROVIA_API_IMPLEMENT(log, isEnabled, AIScriptAPI_log_isEnabled)

}  // namespace EngineCore
}  // namespace Mirovia

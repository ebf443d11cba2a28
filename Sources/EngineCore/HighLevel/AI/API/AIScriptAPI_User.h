#pragma once

#include "HighLevel/AI/API/AINativeAPISlots.h"
#include "QVXX/QVXXAIVariable.h"

namespace Mirovia {
namespace EngineCore {

// user.getSceneName (hUser) -> the name of the scene the user is in, the
// empty string when none is known.
int AIScriptAPI_user_getSceneName(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
// user.isLocal (hUser) -> true for a valid user handle of a user of this
// device, false for a remote user or a bad handle.
int AIScriptAPI_user_isLocal(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);

MIROVIA_API_IMPLEMENT(user, getSceneName, AIScriptAPI_user_getSceneName)
MIROVIA_API_IMPLEMENT(user, isLocal, AIScriptAPI_user_isLocal)

}  // namespace EngineCore
}  // namespace Mirovia

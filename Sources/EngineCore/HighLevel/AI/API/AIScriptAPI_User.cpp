#include "HighLevel/AI/API/AIScriptAPI_User.h"

#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// The user of the first argument; null for no argument and for any value
// that is not a user handle of the current call.
GamePlayer* UserArgument(int argumentCount, const QVXX::AIVariable* arguments) {
  if (argumentCount < 1 || !arguments) return nullptr;
  return static_cast<GamePlayer*>(AIScriptContext::ResolveCurrentHandle(arguments[0], AIScriptContext::kHandleUser));
}

// The name of the scene the current game references under that id, or "".
const char* ReferencedSceneName(uint32_t sceneID) {
  if (sceneID == 0) return "";
  const Game* game = Kernel::GetInstance()->GetCurrentGame();
  if (!game) return "";
  const IntegerHashTable<Game::SceneRef, kMemoryMisc>& scenes = game->GetSceneRefs();
  uint32_t index = 0;
  if (!scenes.SearchIndex(sceneID, index)) return "";
  const Scene* scene = scenes.GetValueAt(index).scene;
  if (!scene || scene->GetName().GetLength() <= 1) return "";
  return scene->GetName().GetBuffer();
}

}  // namespace

int AIScriptAPI_user_getSceneName(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results) {
  if (!results) return 0;
  const GamePlayer* user = UserArgument(argumentCount, arguments);
  const char* name = user ? ReferencedSceneName(user->GetSceneID()) : "";
  // A pool copy even for "": the result is a string, never nil (a null text
  // when the pool is exhausted reads as "").
  results[0].SetStringValue(QVXX::AIVariable::StringPool::CopyCString(name));
  return 1;
}

int AIScriptAPI_user_isLocal(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results) {
  if (!results) return 0;
  const GamePlayer* user = UserArgument(argumentCount, arguments);
  results[0].SetBooleanValue(user && user->IsLocal());
  return 1;
}

}  // namespace EngineCore
}  // namespace Mirovia

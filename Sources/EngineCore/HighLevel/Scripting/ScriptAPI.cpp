#include "HighLevel/Scripting/ScriptAPI.h"

namespace Mirovia {
namespace EngineCore {

ScriptAPI::ScriptAPI() = default;

ScriptAPI::~ScriptAPI() { packages_.RemoveAll(true, true); }

}  // namespace EngineCore
}  // namespace Mirovia

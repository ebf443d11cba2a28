/*
 * Empties the package list on destruction, through the base class's accessor.
 */
#include "HighLevel/Scripting/AIScriptAPI.h"

namespace Mirovia {
namespace EngineCore {

AIScriptAPI::AIScriptAPI() = default;

AIScriptAPI::~AIScriptAPI() { GetPackages().RemoveAll(true, true); }

}  // namespace EngineCore
}  // namespace Mirovia

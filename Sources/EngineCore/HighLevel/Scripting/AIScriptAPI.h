#pragma once

#include "HighLevel/Scripting/ScriptAPI.h"

namespace Mirovia {
namespace EngineCore {

// The script API object the kernel creates at start-up and passes to every
// game's script context.
class AIScriptAPI : public ScriptAPI {
 public:
  AIScriptAPI();
  ~AIScriptAPI() override;
};

}  // namespace EngineCore
}  // namespace Mirovia

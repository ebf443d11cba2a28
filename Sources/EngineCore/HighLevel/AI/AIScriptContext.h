#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

class AINativeAPI;
class AIScriptAPI;

// A game's script context: the script API and native API it runs with and
// the size of the script string pool.
class AIScriptContext {
 public:
  static constexpr uint32_t kDefaultStringPoolSize = 1048576;

  AIScriptContext() = default;
  AIScriptContext(const AIScriptContext&) = delete;
  AIScriptContext& operator=(const AIScriptContext&) = delete;

  void InitScriptBackEnd(AIScriptAPI* scriptAPI) { scriptAPI_ = scriptAPI; }
  void SetNativeAPI(AINativeAPI* nativeAPI) { nativeAPI_ = nativeAPI; }
  AIScriptAPI* GetScriptAPI() const { return scriptAPI_; }
  AINativeAPI* GetNativeAPI() const { return nativeAPI_; }
  // Runs at every game reset.
  void Initialize() { ++initializeCount_; }
  uint32_t GetInitializeCount() const { return initializeCount_; }
  void RunOneFrame(uint32_t) {}
  void EndFrame() {}
  void SetStringPoolSize(uint32_t bytes) { stringPoolSize_ = bytes; }
  uint32_t GetStringPoolSize() const { return stringPoolSize_; }

 private:
  AIScriptAPI* scriptAPI_ = nullptr;
  AINativeAPI* nativeAPI_ = nullptr;
  uint32_t stringPoolSize_ = kDefaultStringPoolSize;
  uint32_t initializeCount_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

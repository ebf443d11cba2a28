#pragma once

#include <cstdint>
#include <type_traits>

#include "HighLevel/AI/CompiledAIModel.h"
#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

class Script;

// A state of an AI model: the scripts of its onEnter, onLoop and onLeave
// functions, the compiled functions bound to them, and flags that keep the
// instance from running some of them.
class AIState {
 public:
  enum Flag : uint8_t {
    kFlagNoOnEnter = 0x01,
    kFlagNoOnLoop = 0x02,
    kFlagNoOnLeave = 0x04,
  };

  AIState() = default;
  AIState(const AIState& other);
  AIState& operator=(const AIState& other);
  ~AIState();

  // Each setter releases the script held and keeps a reference to the new
  // one (null allowed).
  Script* GetOnEnterScript() const { return onEnterScript_; }
  void SetOnEnterScript(Script* script) { Hold(onEnterScript_, script); }
  Script* GetOnLoopScript() const { return onLoopScript_; }
  void SetOnLoopScript(Script* script) { Hold(onLoopScript_, script); }
  Script* GetOnLeaveScript() const { return onLeaveScript_; }
  void SetOnLeaveScript(Script* script) { Hold(onLeaveScript_, script); }

  CompiledAIFunction GetNativeOnEnter() const { return nativeOnEnter_; }
  void SetNativeOnEnter(CompiledAIFunction function) { nativeOnEnter_ = function; }
  CompiledAIFunction GetNativeOnLoop() const { return nativeOnLoop_; }
  void SetNativeOnLoop(CompiledAIFunction function) { nativeOnLoop_ = function; }
  CompiledAIFunction GetNativeOnLeave() const { return nativeOnLeave_; }
  void SetNativeOnLeave(CompiledAIFunction function) { nativeOnLeave_ = function; }

  uint8_t GetFlags() const { return flags_; }
  void SetFlags(uint8_t value) { flags_ = value; }

 private:
  static void Hold(Script*& slot, Script* script);

  uint8_t flags_ = 0;

  Script* onEnterScript_ = nullptr;
  Script* onLoopScript_ = nullptr;
  Script* onLeaveScript_ = nullptr;
  CompiledAIFunction nativeOnEnter_ = nullptr;
  CompiledAIFunction nativeOnLoop_ = nullptr;
  CompiledAIFunction nativeOnLeave_ = nullptr;
};

template <>
struct BitwiseMovable<AIState> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia

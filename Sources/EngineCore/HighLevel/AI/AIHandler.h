#pragma once

#include <cstdint>
#include <type_traits>

#include "HighLevel/AI/CompiledAIModel.h"
#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

class Script;

// A handler of an AI model: the script that holds its source, the compiled
// function bound to it, and its flags.
class AIHandler {
 public:
  enum Flag : uint8_t {
    // Not one of the engine's built-in event names: the engine's deliveries
    // of its own events pass such a handler over.
    kFlagCustom = 0x02,
    // Taken from the model file; the instance's own onInit, onActivate,
    // onDeactivate and onEnterFrame calls pass such a handler over too.
    kFlagFromFile = 0x04,
  };

  AIHandler() = default;
  AIHandler(const AIHandler& other);
  AIHandler& operator=(const AIHandler& other);
  ~AIHandler();

  Script* GetScript() const { return script_; }
  // Releases the script held and keeps a reference to the new one (null allowed).
  void SetScript(Script* script);

  CompiledAIFunction GetNativeFunction() const { return native_; }
  void SetNativeFunction(CompiledAIFunction function) { native_ = function; }

  uint8_t GetFlags() const { return flags_; }
  void SetFlags(uint8_t value) { flags_ = value; }
  bool IsCustom() const { return (flags_ & kFlagCustom) != 0; }
  // Sets or clears the custom bit only.
  void SetCustom(bool custom);

 private:
  uint8_t flags_ = 0;
  Script* script_ = nullptr;
  CompiledAIFunction native_ = nullptr;
};

template <>
struct BitwiseMovable<AIHandler> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia

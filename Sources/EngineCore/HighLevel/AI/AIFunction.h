#pragma once

#include <type_traits>

#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

class Script;

// A custom function of an AI model: the script that holds its source, or
// none. Compiled models have no function rows, so there is nothing else.
class AIFunction {
 public:
  AIFunction() = default;
  // Copies share the script, each with its own reference.
  AIFunction(const AIFunction& other);
  AIFunction& operator=(const AIFunction& other);
  ~AIFunction();

  Script* GetScript() const { return script_; }
  // Releases the script held and keeps a reference to the new one (null allowed).
  void SetScript(Script* script);

 private:
  Script* script_ = nullptr;
};

template <>
struct BitwiseMovable<AIFunction> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia

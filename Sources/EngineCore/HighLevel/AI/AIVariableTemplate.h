#pragma once

#include <cstdint>
#include <type_traits>

#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// A declared member variable of an AI model: its default value, whose type
// is the declared type, and attributes that model files carry and that are
// written back unchanged.
class AIVariableTemplate {
 public:
  // The number 0, no attributes.
  AIVariableTemplate();

  AIVariable& GetValue() { return value_; }
  const AIVariable& GetValue() const { return value_; }

  const String& GetAttributeTextA() const { return attributeTextA_; }
  void SetAttributeTextA(const String& text) { attributeTextA_ = text; }
  const String& GetAttributeTextB() const { return attributeTextB_; }
  void SetAttributeTextB(const String& text) { attributeTextB_ = text; }
  uint8_t GetAttributeByteA() const { return attributeByteA_; }
  void SetAttributeByteA(uint8_t value) { attributeByteA_ = value; }
  uint8_t GetAttributeByteB() const { return attributeByteB_; }
  void SetAttributeByteB(uint8_t value) { attributeByteB_ = value; }

 private:
  AIVariable value_;
  String attributeTextA_;
  uint8_t attributeByteA_ = 0;
  uint8_t attributeByteB_ = 0;
  String attributeTextB_;
};

// Its members move bitwise (AIVariable and String do).
template <>
struct BitwiseMovable<AIVariableTemplate> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

struct XMLWriteOptions;

// One attribute of an element or processing instruction; owned by its node.
class XMLAttr {
 public:
  // From the XML memory category; null names or values give empty strings.
  // Null when memory is refused.
  static XMLAttr* Create(const char* name, const char* value);
  static void Destroy(XMLAttr* attribute);

  const String& GetName() const { return name_; }
  const String& GetValue() const { return value_; }
  void SetName(const String& name) { name_ = name; }
  void SetValue(const String& value) { value_ = value; }
  String& GetMutableValue() { return value_; }

  // name="value" followed by one blank (nothing when both are empty).
  static void ToString(String& out, const XMLAttr* attribute, const XMLWriteOptions& options);

 private:
  XMLAttr(const char* name, const char* value) : name_(name), value_(value) {}
  ~XMLAttr() = default;

  String name_;
  String value_;
};

}  // namespace EngineCore
}  // namespace Mirovia

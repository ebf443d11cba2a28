#pragma once

#include <cstdint>
#include <type_traits>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// Names another resource: its type and its name.
class ResourceRef {
 public:
  ResourceRef() = default;
  ResourceRef(uint8_t refType, const String& refName) : type(refType), name(refName) {}

  bool operator==(const ResourceRef& other) const { return type == other.type && name == other.name; }
  bool operator!=(const ResourceRef& other) const { return !(*this == other); }

  uint8_t type = 0;
  String name;
};

// Holds only a String, which containers may move bitwise.
template <>
struct BitwiseMovable<ResourceRef> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia

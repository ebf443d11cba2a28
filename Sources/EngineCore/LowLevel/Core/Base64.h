#pragma once

#include <cstdint>

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// RFC 4648 base64 of length bytes of data, '=' padded, no line breaks. A
// length of 0 or null data gives the empty string.
String Base64Encode(uint32_t length, const void* data);

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// Values above this do not fit the four-byte form.
constexpr uint32_t kUTF8LargestEncodable = 0x1FFFFF;

// Writes the UTF-8 bytes of codePoint (no NUL) to out, which has room for 4
// bytes, and returns their number. Surrogates are encoded like any other
// value; a value above kUTF8LargestEncodable gives U+FFFD.
uint32_t UTF8EncodeCharacter(uint32_t codePoint, char* out);

// Reads one sequence (1 to 6 bytes; overlong forms accepted) and returns its
// length, or stores 0 and returns 0 when it is invalid. Stops at any byte
// that is not a continuation byte, so it never reads past a terminating NUL.
uint32_t UTF8DecodeCharacter(const unsigned char* bytes, uint32_t* codePoint);

}  // namespace EngineCore
}  // namespace Mirovia

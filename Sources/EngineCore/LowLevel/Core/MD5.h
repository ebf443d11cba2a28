#pragma once

#include <cstdint>

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// MD5 message digest (RFC 1321), used for identifiers, not for security.
class MD5 {
 public:
  static constexpr uint32_t kDigestSize = 16;
  static constexpr uint32_t kHexDigestLength = 32;

  struct Context {
    uint32_t state[4];
    uint32_t bitCount[2];  // bits processed, low word first
    uint8_t block[64];     // bytes not yet transformed
  };

  static void Init(Context& context);
  // Null bytes with a non-zero count add nothing.
  static void Update(Context& context, const void* bytes, uint32_t count);
  // Pads, writes the digest (state words least significant byte first) and
  // wipes the context.
  static void Final(uint8_t (&digest)[kDigestSize], Context& context);
  static void Transform(Context& context, const uint8_t (&block)[64]);

  // The 32 lower-case hex digits of the digest of count bytes, NUL-terminated.
  static void ComputeHex(const void* bytes, uint32_t count, char (&hex)[kHexDigestLength + 1]);
};

// The 32 lower-case hex digits of the MD5 of the string's characters (the
// terminating NUL is not digested; the empty string digests zero bytes).
String MD5HexString(const String& input);

}  // namespace EngineCore
}  // namespace Mirovia

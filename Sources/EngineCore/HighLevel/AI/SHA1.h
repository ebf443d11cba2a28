#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

class String;

// SHA-1 (FIPS 180-1, RFC 3174). Serves the scripts' string digests and the
// pack reader's checks of native plug-in manifests and libraries. Contexts
// live on the caller's stack; nothing is shared, any thread may call.
class SHA1 {
 public:
  static constexpr uint32_t kDigestSize = 20;
  static constexpr uint32_t kHexDigestLength = 40;
  static constexpr uint32_t kBlockSize = 64;

  struct Context {
    uint32_t state[5];
    uint32_t lengthLow;   // message length in bits, low word
    uint32_t lengthHigh;  // and high word
    uint8_t block[kBlockSize];
    uint32_t blockFill;
    bool finished;
    bool overflow;  // the message passed 2^64 - 1 bits
  };

  static void Init(Context& context);
  // Null bytes with a non-zero count, or a finished context, add nothing.
  static void Update(Context& context, const void* bytes, uint32_t count);
  // Pads and writes the digest (state words big-endian). False, with a zero
  // digest, when the message overflowed the length field.
  static bool Final(Context& context, uint8_t (&digest)[kDigestSize]);

  // 40 lower-case hex digits and a NUL; false (and "") when the digest cannot
  // be computed.
  static bool ComputeHex(const void* bytes, uint32_t count, char (&hex)[kHexDigestLength + 1]);
  static void ToHex(const uint8_t (&digest)[kDigestSize], char (&hex)[kHexDigestLength + 1]);
};

// The digest of count bytes as 40 lower-case hex digits; empty when it cannot
// be computed (null bytes with a non-zero count).
void ComputeSHA1Hex(String& out, uint32_t byteCount, const void* bytes);
// The same over the source's characters (an empty string digests 0 bytes).
void ComputeSHA1Hex(String& out, const String& source);
// HMAC-SHA1 (RFC 2104) of the message's characters under the key's
// characters, of any message length.
void ComputeHMACSHA1Hex(String& out, const String& message, const String& key);

}  // namespace EngineCore
}  // namespace Mirovia

/*
 * Encodes bytes as padded base64 text. Each full three-byte group becomes four characters looked
 * up by 6-bit value in kAlphabet, and a final one or two bytes become two or three characters
 * followed by '=' padding. The output length is computed first and written straight into the
 * string's prepared buffer.
 */
#include "LowLevel/Core/Base64.h"

#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

String Base64Encode(uint32_t length, const void* data) {
  String result;
  if (length == 0 || !data) return result;
  // Four characters per started group of three: 5 bytes give (5 + 2) / 3 * 4 = 8.
  const uint64_t characters = (static_cast<uint64_t>(length) + 2) / 3 * 4;
  if (characters >= UINT32_MAX) {
    Log::ErrorF(kLogNone, "Not enough memory to allocate string buffer (%llu bytes requested)",
                static_cast<unsigned long long>(characters + 1));
    return result;
  }
  char* out = result.PrepareBuffer(static_cast<uint32_t>(characters));
  if (!out) return result;
  const auto* in = static_cast<const unsigned char*>(data);
  uint32_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  const uint32_t rest = length - i;
  if (rest > 0) {
    // A missing byte counts as zero. With one byte 0x4D left, group is 0x4D0000, which yields "TQ"
    // and then "==".
    const uint32_t group = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  return result;
}

}  // namespace EngineCore
}  // namespace Mirovia

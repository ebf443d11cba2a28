/*
 * Converts one code point to UTF-8 bytes and reads one back. The encoder picks the one- to
 * four-byte form from the value's range. The decoder learns the length from the lead byte's high
 * bits, then folds in six bits from each continuation byte. Neither function keeps state.
 */
#include "LowLevel/Core/UTF8.h"

namespace Mirovia {
namespace EngineCore {

uint32_t UTF8EncodeCharacter(uint32_t codePoint, char* out) {
  if (!out) return 0;
  // A larger value would spill into the lead byte's length bits.
  if (codePoint > kUTF8LargestEncodable) codePoint = 0xFFFD;
  // One byte for 0x00..0x7F, e.g. 0x41 is written as 0x41.
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  // Two bytes hold 11 bits, e.g. 0xE9 gives lead 0xC0 + 3 = 0xC3 and tail 0x80 + 0x29 = 0xA9.
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 + (codePoint >> 6));
    out[1] = static_cast<char>(0x80 + (codePoint & 63));
    return 2;
  }
  // Three bytes hold 16 bits, e.g. 0x20AC gives 0xE2, 0x82, 0xAC.
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 + (codePoint >> 12));
    out[1] = static_cast<char>(0x80 + ((codePoint >> 6) & 63));
    out[2] = static_cast<char>(0x80 + (codePoint & 63));
    return 3;
  }
  // The clamp above keeps codePoint >> 18 at 7 or less, so the lead byte stays within 0xF0..0xF7.
  out[0] = static_cast<char>(0xF0 + (codePoint >> 18));
  out[1] = static_cast<char>(0x80 + ((codePoint >> 12) & 63));
  out[2] = static_cast<char>(0x80 + ((codePoint >> 6) & 63));
  out[3] = static_cast<char>(0x80 + (codePoint & 63));
  return 4;
}

uint32_t UTF8DecodeCharacter(const unsigned char* bytes, uint32_t* codePoint) {
  // Zeroed first so that every failure path reports 0.
  if (codePoint) *codePoint = 0;
  if (!bytes) return 0;
  const unsigned char lead = bytes[0];
  uint32_t length;
  uint32_t value;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else if ((lead & 0xFC) == 0xF8) {
    length = 5;
    value = lead & 0x03;
  } else if ((lead & 0xFE) == 0xFC) {
    length = 6;
    value = lead & 0x01;
  } else {
    return 0;
  }
  for (uint32_t i = 1; i < length; ++i) {
    const unsigned char next = bytes[i];
    // Stopping at the first byte outside 0x80..0xBF, NUL included, is what keeps the loop from
    // reading past a short string.
    if (next < 0x80 || next > 0xBF) return 0;
    // For 0xC3 0xA9 this gives (3 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (next & 63);
  }
  if (codePoint) *codePoint = value;
  return length;
}

}  // namespace EngineCore
}  // namespace Mirovia

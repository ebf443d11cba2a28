/*
 * Computes MD5 digests in streaming form and as lower-case hex strings. Init seeds the four state
 * words and clears the bit count and buffer. Update buffers input into 64-byte blocks and hands
 * each full block to Transform, which mixes it into the state. Final pads the message, appends the
 * bit length so the last Transform runs, writes out the state and wipes the context. ComputeHex
 * and MD5HexString run that Init, Update, Final sequence once over a whole buffer.
 */
#include "LowLevel/Core/MD5.h"

#include <cstring>

namespace Mirovia {
namespace EngineCore {

namespace {

// Only called with shift amounts from kShift, which lie in 4..23, so 32 - n never reaches 32.
inline uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shift amounts and the constants floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Writes wordCount words as 4 * wordCount bytes, low byte first; for example, 0x11223344 becomes
// 44 33 22 11.
void EncodeLittleEndian(uint8_t* out, const uint32_t* words, uint32_t wordCount) {
  for (uint32_t i = 0; i < wordCount; ++i) {
    out[4 * i] = static_cast<uint8_t>(words[i]);
    out[4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(words[i] >> 16);
    out[4 * i + 3] = static_cast<uint8_t>(words[i] >> 24);
  }
}

}  // namespace

void MD5::Init(Context& context) {
  context.state[0] = 0x67452301u;
  context.state[1] = 0xefcdab89u;
  context.state[2] = 0x98badcfeu;
  context.state[3] = 0x10325476u;
  context.bitCount[0] = 0;
  context.bitCount[1] = 0;
  std::memset(context.block, 0, sizeof(context.block));
}

void MD5::Transform(Context& context, const uint8_t (&block)[64]) {
  uint32_t x[16];
  // Each group of four block bytes is read as a little-endian word, the inverse of
  // EncodeLittleEndian.
  for (uint32_t i = 0; i < 16; ++i) {
    x[i] = static_cast<uint32_t>(block[4 * i]) | (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
           (static_cast<uint32_t>(block[4 * i + 2]) << 16) | (static_cast<uint32_t>(block[4 * i + 3]) << 24);
  }
  uint32_t a = context.state[0];
  uint32_t b = context.state[1];
  uint32_t c = context.state[2];
  uint32_t d = context.state[3];
  for (uint32_t step = 0; step < 64; ++step) {
    uint32_t mix;
    uint32_t index;
    // The 64 steps form four rounds of 16, each with its own mixing function and word order. For
    // example, step 17 reads x[(5*17+1)%16] = x[6], step 33 reads x[(99+5)%16] = x[8], and step 49
    // reads x[343%16] = x[7].
    switch (step / 16) {
      case 0:
        mix = F(b, c, d);
        index = step;
        break;
      case 1:
        mix = G(b, c, d);
        index = (5 * step + 1) % 16;
        break;
      case 2:
        mix = H(b, c, d);
        index = (3 * step + 5) % 16;
        break;
      default:
        mix = I(b, c, d);
        index = (7 * step) % 16;
        break;
    }
    const uint32_t rotated = RotateLeft(a + mix + x[index] + kSine[step], kShift[step]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  // Adding the block's result to the previous state chains each block onto everything digested
  // before it.
  context.state[0] += a;
  context.state[1] += b;
  context.state[2] += c;
  context.state[3] += d;
  // The message words are cleared so no copy of the input stays on the stack.
  std::memset(x, 0, sizeof(x));
}

void MD5::Update(Context& context, const void* bytes, uint32_t count) {
  if (!bytes || count == 0) return;
  const auto* input = static_cast<const uint8_t*>(bytes);
  // Gives the number of bytes already buffered, from the bit count modulo 512; after 70 bytes the
  // count is 560, 560 >> 3 = 70, and 70 & 63 = 6.
  uint32_t used = (context.bitCount[0] >> 3) & 0x3Fu;

  // The 64-bit bit count is kept in two words. count << 3 loses the top three bits of count, and
  // count >> 29 adds them to the high word. For count = 0x20000001, 8 goes to the low word and 1
  // to the high word.
  const uint32_t lowBits = count << 3;
  context.bitCount[0] += lowBits;
  if (context.bitCount[0] < lowBits) ++context.bitCount[1];
  context.bitCount[1] += count >> 29;

  const uint32_t room = 64 - used;
  uint32_t consumed = 0;
  // The buffered block is completed and transformed first; after that, whole 64-byte blocks are
  // transformed straight from the input without copying.
  if (count >= room) {
    std::memcpy(context.block + used, input, room);
    Transform(context, context.block);
    for (consumed = room; consumed + 64 <= count; consumed += 64) {
      Transform(context, *reinterpret_cast<const uint8_t(*)[64]>(input + consumed));
    }
    used = 0;
  }
  // Whatever stays under 64 bytes is kept for the next Update or for Final.
  std::memcpy(context.block + used, input + consumed, count - consumed);
}

void MD5::Final(uint8_t (&digest)[kDigestSize], Context& context) {
  uint8_t lengthBytes[8];
  // The length is captured before padding, because the padding and length Updates raise the bit
  // count too.
  EncodeLittleEndian(lengthBytes, context.bitCount, 2);

  static const uint8_t kPadding[64] = {0x80};
  const uint32_t used = (context.bitCount[0] >> 3) & 0x3Fu;
  // Padding ends 8 bytes short of a block boundary. When used is 55, one byte is added; when used
  // is 56, 64 bytes are added, because the length would not fit. The 8 length bytes then complete
  // a block, so Transform runs.
  const uint32_t padLength = used < 56 ? 56 - used : 120 - used;
  Update(context, kPadding, padLength);
  Update(context, lengthBytes, 8);

  EncodeLittleEndian(digest, context.state, 4);
  std::memset(&context, 0, sizeof(context));
}

void MD5::ComputeHex(const void* bytes, uint32_t count, char (&hex)[kHexDigestLength + 1]) {
  static const char kDigits[] = "0123456789abcdef";
  Context context;
  Init(context);
  Update(context, bytes, count);
  uint8_t digest[kDigestSize];
  Final(digest, context);
  for (uint32_t i = 0; i < kDigestSize; ++i) {
    // The high nibble comes first, so byte 0xa7 becomes "a7".
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  hex[kHexDigestLength] = '\0';
}

String MD5HexString(const String& input) {
  char hex[MD5::kHexDigestLength + 1];
  // Digests GetCharacterCount() bytes starting at GetBuffer().
  MD5::ComputeHex(input.GetBuffer(), input.GetCharacterCount(), hex);
  return String(hex);
}

}  // namespace EngineCore
}  // namespace Mirovia

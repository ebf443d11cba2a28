/*
 * Computes SHA-1 digests with a streaming context, and builds hex output and HMAC-SHA1 on top of
 * it. Init sets the state. Update counts the length in bits, buffers partial blocks and runs
 * Transform on each full 64-byte block. Final pads the message, appends the length and writes the
 * state out as the digest; a context must pass through these three in that order. ComputeHex runs
 * the sequence once, and ComputeHMACSHA1Hex runs it twice, inner pass then outer.
 */
#include "HighLevel/AI/SHA1.h"

#include <cstring>

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Callers pass n of 1, 5 or 30. n must stay within 1..31, because shifting a 32-bit value by 32 is
// undefined.
inline uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// SHA-1 reads message words big-endian, so byte 0 is the most significant.
inline uint32_t LoadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBigEndian(uint32_t value, uint8_t* p) {
  p[0] = uint8_t(value >> 24);
  p[1] = uint8_t(value >> 16);
  p[2] = uint8_t(value >> 8);
  p[3] = uint8_t(value);
}

void Transform(uint32_t (&state)[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + 4 * i);
  // Expands the 16 block words into the 80-word schedule; each new word is the XOR of four earlier
  // ones, rotated left by 1.
  for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    // Rounds 0-19 pick c or d by the bits of b, rounds 20-39 and 60-79 take the parity of b, c and
    // d, and rounds 40-59 take their majority. Each range has its own standard constant.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t temp = RotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = temp;
  }
  // The round results are added into the chaining state, so each block builds on all the blocks
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void AssignHex(String& out, bool ok, const char (&hex)[SHA1::kHexDigestLength + 1]) {
  if (!ok) {
    out.Empty();
    return;
  }
  // The buffer is prepared at exactly 40 characters, and the digits are copied without the NUL.
  char* buffer = out.PrepareBuffer(SHA1::kHexDigestLength);
  if (buffer) std::memcpy(buffer, hex, SHA1::kHexDigestLength);
}

}  // namespace

void SHA1::Init(Context& context) {
  context.state[0] = 0x67452301u;
  context.state[1] = 0xEFCDAB89u;
  context.state[2] = 0x98BADCFEu;
  context.state[3] = 0x10325476u;
  context.state[4] = 0xC3D2E1F0u;
  context.lengthLow = 0;
  context.lengthHigh = 0;
  std::memset(context.block, 0, sizeof(context.block));
  context.blockFill = 0;
  context.finished = false;
  context.overflow = false;
}

void SHA1::Update(Context& context, const void* bytes, uint32_t count) {
  // A zero count, null bytes, a finished context or an earlier overflow all leave the context
  // untouched.
  if (count == 0 || !bytes || context.finished || context.overflow) return;
  // Length in bits: count * 8 spread over the two words, carries checked.
  const uint64_t bits = uint64_t(count) << 3;
  // Example: a count of 0x20000000 gives 0x100000000 bits, so low gains 0 and high gains 1. A
  // carry out of low also feeds into high.
  const uint64_t low = uint64_t(context.lengthLow) + (bits & 0xFFFFFFFFu);
  const uint64_t high = uint64_t(context.lengthHigh) + (bits >> 32) + (low >> 32);
  // A message past 2^64 - 1 bits marks overflow without updating the length or buffering any
  // bytes, and Final then fails.
  if (high > 0xFFFFFFFFu) {
    context.overflow = true;
    return;
  }
  context.lengthLow = uint32_t(low);
  context.lengthHigh = uint32_t(high);

  const auto* input = static_cast<const uint8_t*>(bytes);
  if (context.blockFill) {
    // A partly filled block is topped up first. Example: with blockFill at 60 and a count of 10, 4
    // bytes are taken, the block is transformed, and 6 bytes are left for the code below.
    const uint32_t take = count < kBlockSize - context.blockFill ? count : kBlockSize - context.blockFill;
    std::memcpy(context.block + context.blockFill, input, take);
    context.blockFill += take;
    input += take;
    count -= take;
    if (context.blockFill < kBlockSize) return;
    Transform(context.state, context.block);
    context.blockFill = 0;
  }
  // Whole blocks are transformed straight from the input, with no copy.
  for (; count >= kBlockSize; count -= kBlockSize, input += kBlockSize) Transform(context.state, input);
  if (count) {
    // The remainder, always under 64 bytes, waits in block for the next Update or Final.
    std::memcpy(context.block, input, count);
    context.blockFill = count;
  }
}

bool SHA1::Final(Context& context, uint8_t (&digest)[kDigestSize]) {
  if (context.overflow) {
    std::memset(digest, 0, sizeof(digest));
    return false;
  }
  // Padding happens only once, so a second Final writes the same digest from the finished state.
  // blockFill is at most 63 on entry, because Update transforms a block as soon as it is full, so
  // the 0x80 marker always fits.
  if (!context.finished) {
    // 0x80, zeros up to 56 mod 64, then the bit length big-endian.
    context.block[context.blockFill++] = 0x80;
    // The 8-byte length needs bytes 56-63. Example: 55 waiting bytes become 56 with the marker and
    // still fit. 56 waiting bytes become 57, which forces an extra block of zeros first.
    if (context.blockFill > 56) {
      std::memset(context.block + context.blockFill, 0, kBlockSize - context.blockFill);
      Transform(context.state, context.block);
      context.blockFill = 0;
    }
    std::memset(context.block + context.blockFill, 0, 56 - context.blockFill);
    StoreBigEndian(context.lengthHigh, context.block + 56);
    StoreBigEndian(context.lengthLow, context.block + 60);
    Transform(context.state, context.block);
    // The block is cleared so no message bytes stay in the context after it finishes.
    std::memset(context.block, 0, sizeof(context.block));
    context.blockFill = 0;
    context.finished = true;
  }
  for (int i = 0; i < 5; ++i) StoreBigEndian(context.state[i], digest + 4 * i);
  return true;
}

void SHA1::ToHex(const uint8_t (&digest)[kDigestSize], char (&hex)[kHexDigestLength + 1]) {
  static const char kDigits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < kDigestSize; ++i) {
    // The high nibble comes first, so byte 0x3a becomes '3' then 'a'.
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[kHexDigestLength] = '\0';
}

bool SHA1::ComputeHex(const void* bytes, uint32_t count, char (&hex)[kHexDigestLength + 1]) {
  // Set first so that every failure leaves an empty string.
  hex[0] = '\0';
  // Null bytes are accepted only with a zero count, which digests the empty message.
  if (!bytes && count) return false;
  Context context;
  Init(context);
  Update(context, bytes, count);
  uint8_t digest[kDigestSize];
  if (!Final(context, digest)) return false;
  ToHex(digest, hex);
  return true;
}

void ComputeSHA1Hex(String& out, uint32_t byteCount, const void* bytes) {
  char hex[SHA1::kHexDigestLength + 1];
  AssignHex(out, SHA1::ComputeHex(bytes, byteCount, hex), hex);
}

void ComputeSHA1Hex(String& out, const String& source) {
  ComputeSHA1Hex(out, source.GetCharacterCount(), source.GetBuffer());
}

void ComputeHMACSHA1Hex(String& out, const String& message, const String& key) {
  // The key padded to one block; a longer key is replaced by its digest.
  uint8_t paddedKey[SHA1::kBlockSize] = {};
  const uint32_t keyLength = key.GetCharacterCount();
  // A key longer than one block is replaced by its 20-byte digest. A key of exactly 64 bytes is
  // used as it is. In every case the rest of paddedKey stays zero.
  if (keyLength > SHA1::kBlockSize) {
    SHA1::Context keyContext;
    SHA1::Init(keyContext);
    SHA1::Update(keyContext, key.GetBuffer(), keyLength);
    uint8_t keyDigest[SHA1::kDigestSize];
    SHA1::Final(keyContext, keyDigest);
    std::memcpy(paddedKey, keyDigest, sizeof(keyDigest));
  } else if (keyLength) {
    std::memcpy(paddedKey, key.GetBuffer(), keyLength);
  }

  uint8_t pad[SHA1::kBlockSize];
  // Inner pass: the key XOR 0x36, followed by the message.
  for (uint32_t i = 0; i < SHA1::kBlockSize; ++i) pad[i] = paddedKey[i] ^ 0x36;
  SHA1::Context context;
  SHA1::Init(context);
  SHA1::Update(context, pad, sizeof(pad));
  SHA1::Update(context, message.GetBuffer(), message.GetCharacterCount());
  uint8_t inner[SHA1::kDigestSize];
  const bool innerOk = SHA1::Final(context, inner);

  // Outer pass: the key XOR 0x5C, followed by the 20-byte inner digest.
  for (uint32_t i = 0; i < SHA1::kBlockSize; ++i) pad[i] = paddedKey[i] ^ 0x5C;
  SHA1::Init(context);
  SHA1::Update(context, pad, sizeof(pad));
  SHA1::Update(context, inner, sizeof(inner));
  uint8_t digest[SHA1::kDigestSize];
  // Both passes must succeed. The hex is built either way, but AssignHex empties out when ok is
  // false.
  const bool ok = SHA1::Final(context, digest) && innerOk;
  char hex[SHA1::kHexDigestLength + 1];
  SHA1::ToHex(digest, hex);
  AssignHex(out, ok, hex);
}

}  // namespace EngineCore
}  // namespace Mirovia

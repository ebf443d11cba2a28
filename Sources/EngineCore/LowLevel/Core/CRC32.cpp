#include "LowLevel/Core/CRC32.h"

#include <zlib.h>

#include <array>

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

constexpr uint32_t Reflect(uint32_t value, int bitCount) {
  uint32_t result = 0;
  for (int i = 0; i < bitCount; ++i) {
    if (value & (1u << i)) result |= 1u << (bitCount - 1 - i);
  }
  return result;
}

// Entry i: the reflected byte in the top bits, eight shift-and-XOR steps with
// the normal polynomial, then the 32-bit result reflected back.
constexpr std::array<uint32_t, 256> BuildTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = Reflect(i, 8) << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : (crc << 1);
    }
    table[i] = Reflect(crc, 32);
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = BuildTable();

static_assert(kTable[1] == 0x77073096u, "CRC-32 table does not match the reversed polynomial");
static_assert(kTable[255] == 0x2D02EF8Du, "CRC-32 table does not match the reversed polynomial");

}  // namespace

void CRC32::Init() {}

uint32_t CRC32::Compute(uint32_t byteCount, const void* data, uint32_t crc) {
  if (!data) return crc;
  // Same reflected polynomial and pre/post inversion as our table; zlib's
  // word-at-a-time loop keeps pack entry checks off the profile.
  return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), byteCount));
}

uint32_t CRC32::ComputeString(const char* text, uint32_t crc) {
  if (!text) return crc;
  crc = ~crc;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    crc = kTable[(crc ^ *p) & 0xFFu] ^ (crc >> 8);
  }
  return ~crc;
}

uint32_t CRC32::GetTableEntry(uint8_t index) { return kTable[index]; }

}  // namespace EngineCore
}  // namespace Mirovia

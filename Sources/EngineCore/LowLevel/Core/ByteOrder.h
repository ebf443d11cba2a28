#pragma once

#include <cstdint>
#include <cstring>

namespace Mirovia {
namespace EngineCore {

// The engine's files and records are little-endian whatever the machine;
// these read and write such fields at unaligned addresses, and carry a
// float's bits through a 32-bit word.
class ByteOrder {
 public:
  static uint16_t ReadUInt16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint32_t ReadUInt32LE(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
  static float ReadFloatLE(const uint8_t* p) { return BitsToFloat(ReadUInt32LE(p)); }

  static void WriteUInt16LE(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
  }
  static void WriteUInt32LE(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
  }
  static void WriteFloatLE(uint8_t* p, float value) { WriteUInt32LE(p, FloatToBits(value)); }

  static uint32_t FloatToBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
  static float BitsToFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
};

}  // namespace EngineCore
}  // namespace Mirovia

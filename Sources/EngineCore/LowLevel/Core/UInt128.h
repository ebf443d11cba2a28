#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// A 128-bit unsigned key (shader program identifiers): four words, least
// significant first. Ordered as one number: the upper 64 bits decide first.
struct uint128 {
  uint32_t words[4] = {0, 0, 0, 0};

  static uint128 FromHalves(uint64_t low, uint64_t high) {
    uint128 value;
    value.words[0] = static_cast<uint32_t>(low);
    value.words[1] = static_cast<uint32_t>(low >> 32);
    value.words[2] = static_cast<uint32_t>(high);
    value.words[3] = static_cast<uint32_t>(high >> 32);
    return value;
  }
  uint64_t GetLow() const { return (uint64_t{words[1]} << 32) | words[0]; }
  uint64_t GetHigh() const { return (uint64_t{words[3]} << 32) | words[2]; }

  bool operator==(const uint128& other) const {
    return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
           words[3] == other.words[3];
  }
  bool operator!=(const uint128& other) const { return !(*this == other); }
  bool operator<(const uint128& other) const {
    const uint64_t high = GetHigh();
    const uint64_t otherHigh = other.GetHigh();
    if (high != otherHigh) return high < otherHigh;
    return GetLow() < other.GetLow();
  }
  bool operator>(const uint128& other) const { return other < *this; }
};

}  // namespace EngineCore
}  // namespace Mirovia

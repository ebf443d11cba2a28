#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// The reflected CRC-32 of zlib and IEEE 802.3 (polynomial 0x04C11DB7, initial
// value and final XOR 0xFFFFFFFF). It is the engine's checksum and its 32-bit
// name key: ComputeString of a name from 0 looks up pack entries, manifests,
// localization keys and cache names.
class CRC32 {
 public:
  // Kept for the kernel's start-up order. The table is built at compile time,
  // so checksums taken before this call (or on any thread) are already right.
  static void Init();

  // CRC-32 of byteCount bytes, continuing from crc (0 to start): the CRC of A
  // then B is Compute over B from the CRC of A. Null data leaves crc as is.
  static uint32_t Compute(uint32_t byteCount, const void* data, uint32_t crc);

  // CRC-32 of the characters before the terminating NUL, continuing from crc;
  // a null text returns crc unchanged.
  static uint32_t ComputeString(const char* text, uint32_t crc);

  // Entry i of the look-up table (equals the usual table for 0xEDB88320).
  static uint32_t GetTableEntry(uint8_t index);
};

}  // namespace EngineCore
}  // namespace Mirovia

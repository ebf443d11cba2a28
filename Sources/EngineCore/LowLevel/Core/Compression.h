#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// One-call compression of pack entries and engine files, shared by the pack
// reader and the pack writer so that both agree on every stream format:
// - zlib: the zlib format (header and Adler-32), compressed at level 9;
// - LZMA: the 5 LZMA1 property bytes, then the raw LZMA1 stream with no size
//   field; the stream may or may not end with an end-of-payload marker;
// - NRV2B: UCL's NRV2B with the 32-bit little-endian bit buffer ("le32"),
//   decoded with the bounds-checking decoder.
// Every length is "in and out": in, the capacity of the destination; out, on
// success, the bytes written. On failure the out length is 0. Null data with a
// non-zero length fails.
class Compression {
 public:
  static constexpr uint32_t kLZMAPropertiesSize = 5;
  static constexpr int kZLibLevel = 9;
  static constexpr int kUCLLevel = 10;

  // zlib compress2 at level 9.
  static bool CompressZLib(const void* source, uint32_t sourceLength, void* destination,
                           uint32_t& destinationLength);
  // zlib uncompress.
  static bool DecompressZLib(const void* source, uint32_t sourceLength, void* destination,
                             uint32_t& destinationLength);

  // The unpacked size must be known: destinationLength in is exactly the
  // content size (not a larger capacity), since a stream without an end marker
  // ends only by its size. Succeeds when exactly that many bytes decode; a
  // content of 0 bytes succeeds with 0. Input shorter than the 5 property
  // bytes fails.
  static bool DecompressLZMA(const void* source, uint32_t sourceLength, void* destination,
                             uint32_t& destinationLength);

  // NRV2B le32, safe decoder: checks input and output bounds; the whole input
  // must be consumed.
  static bool DecompressUCL(const void* source, uint32_t sourceLength, void* destination,
                            uint32_t& destinationLength);

  // Writer side.
  // Largest output of each compressor for sourceLength bytes; 0 when that does
  // not fit in 32 bits.
  static uint32_t GetZLibBound(uint32_t sourceLength);
  static uint32_t GetLZMABound(uint32_t sourceLength);
  static uint32_t GetUCLBound(uint32_t sourceLength);

  // Property bytes and raw LZMA1 stream, with or without the end marker;
  // preset 0 to 9 as xz's.
  static bool CompressLZMA(const void* source, uint32_t sourceLength, void* destination,
                           uint32_t& destinationLength, bool writeEndMarker, uint32_t preset = 6);
  // ucl_nrv2b_99_compress with the le32 bit buffer. That compressor does not
  // check its room, so the capacity must be at least GetUCLBound.
  static bool CompressUCL(const void* source, uint32_t sourceLength, void* destination,
                          uint32_t& destinationLength, int level = kUCLLevel);
};

}  // namespace EngineCore
}  // namespace Mirovia

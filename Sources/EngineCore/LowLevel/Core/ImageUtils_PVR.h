#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {
namespace ImageUtils {

// PVR containers: the 52-byte version 3 header (magic 0x03525650, stored in
// either byte order) or the legacy version 2 header tagged "PVR!" at 44.
// Every field is little-endian.
constexpr uint32_t kPVRHeaderSize = 52;
constexpr uint32_t kPVRMagic = 0x03525650u;
constexpr uint32_t kPVRMagicSwapped = 0x50565203u;
constexpr uint32_t kPVRLegacyTag = 0x21525650u;  // "PVR!"

// Legacy pixel types (low byte of the flags).
constexpr uint32_t kPVRLegacyPVRTC2 = 0x0C;
constexpr uint32_t kPVRLegacyPVRTC4 = 0x0D;
constexpr uint32_t kPVRLegacyPVRTC2b = 0x18;
constexpr uint32_t kPVRLegacyPVRTC4b = 0x19;
constexpr uint32_t kPVRLegacyETC1 = 0x36;

// Version 3 pixel formats (low 32 bits).
constexpr uint32_t kPVRFormatPVRTC2RGB = 0;
constexpr uint32_t kPVRFormatPVRTC2RGBA = 1;
constexpr uint32_t kPVRFormatPVRTC4RGB = 2;
constexpr uint32_t kPVRFormatPVRTC4RGBA = 3;
constexpr uint32_t kPVRFormatETC1 = 6;

// The fields of either header that the readers use, with the payload
// already bounded by the data that is really there.
struct PVRContainer {
  bool version3 = false;
  bool legacyTag = false;    // legacy header carries "PVR!"
  uint32_t pixelFormat = 0;  // version 3: low 32 bits; legacy: pixel type
  uint32_t alphaMask = 0;    // legacy only
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 0;       // as stored: version 3 count, legacy count + 1
  uint32_t dataOffset = 0;   // first payload byte (never beyond the data)
  uint32_t dataSize = 0;     // payload bytes present from dataOffset (legacy: at most the declared size)
};

// False when there is no data or fewer than the header's 52 bytes.
bool ReadPVRContainer(const uint8_t* data, uint32_t size, PVRContainer& out);

// Width, height, bytes per pixel (3 or 4), texture format (18-21, 0 for a
// format this decoder does not know) and levels (at least 1).
bool ParsePVRHeader(const uint8_t* data, uint32_t size, uint32_t& outWidth, uint32_t& outHeight,
                    uint32_t& outBytesPerPixel, uint8_t& outFormat, uint32_t& outLevels);

// Decodes level 0 into R, G, B (RGB formats) or R, G, B, A (RGBA formats),
// rows in the order of the file. Refuses a size other than the header's,
// formats other than PVRTC and payloads shorter than level 0.
bool DecodePVR(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination);

// PVRTC 1 (2 or 4 bits per pixel) into width x height R, G, B, A pixels.
// `compressed` must hold GetPVRTCLevelSize(width, height, twoBpp) bytes.
// False for null pointers, a zero or non-power-of-two size.
bool DecompressPVRTC(const uint8_t* compressed, bool twoBpp, uint32_t width, uint32_t height,
                     uint8_t* destination);

// Same, writing 3 (R, G, B) or 4 bytes per pixel.
bool DecompressPVRTC(const uint8_t* compressed, bool twoBpp, uint32_t width, uint32_t height,
                     uint8_t* destination, uint32_t bytesPerPixel);

// Index of a block in the Morton order of a grid of blockRows x blockColumns.
uint32_t TwiddlePVRTCBlock(uint32_t blockRows, uint32_t blockColumns, uint32_t blockRow, uint32_t blockColumn);

// Bytes of one PVRTC level: a grid of at least 2 x 2 blocks of 8 bytes.
uint64_t GetPVRTCLevelSize(uint32_t width, uint32_t height, bool twoBpp);

}  // namespace ImageUtils
}  // namespace EngineCore
}  // namespace Mirovia

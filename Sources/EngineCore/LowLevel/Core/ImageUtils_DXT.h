#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

class String;

// DDS files and the S3TC (DXT1 / DXT3 / DXT5) block decoders.
namespace ImageUtils {

// Bytes of one DDS header including the magic; pixel data starts here.
constexpr uint32_t kDDSHeaderSize = 128;
// Files shorter than this are not DDS files at all.
constexpr uint32_t kDDSMinimumFileSize = 125;

// Header words read as little-endian 32-bit values.
constexpr uint32_t kDDSMagic = 0x20534444u;  // "DDS "
constexpr uint32_t kDDZMagic = 0x205A4444u;  // "DDZ "
constexpr uint32_t kDDSFourCCDXT1 = 0x31545844u;
constexpr uint32_t kDDSFourCCDXT3 = 0x33545844u;
constexpr uint32_t kDDSFourCCDXT5 = 0x35545844u;
// Bits of the pixel-format flags (offset 80).
constexpr uint32_t kDDSPixelFlagAlpha = 0x1;
constexpr uint32_t kDDSPixelFlagFourCC = 0x4;
constexpr uint32_t kDDSPixelFlagRGB = 0x40;

// Bytes of one level of DXT data: whole 4x4 blocks of 8 bytes (DXT1,
// format 11) or 16 bytes (DXT3 / DXT5, formats 12 and 13). 0 for other
// formats or when the size does not fit in 32 bits.
uint32_t GetDXTLevelSize(uint8_t format, uint32_t width, uint32_t height);

// Decode width x height pixels from 4x4 blocks (rows of blocks, top row of the
// image first) into the destination, rows width * bytes per pixel apart, top
// to bottom. The destination format is 1-10 and fixes the byte positions
// (1 RGB, 2 BGR, 3/4 RGBA, 5/6 BGRA, 7/8 ARGB, 9/10 ABGR); alpha is 255 where
// the block has none. False for another destination format, null pointers,
// or blocksSize below GetDXTLevelSize. A height or width of 0 succeeds at once.
bool DecodeDXT1(uint32_t width, uint32_t height, const void* blocks, uint32_t blocksSize, void* destination,
                uint8_t destinationFormat);
bool DecodeDXT3(uint32_t width, uint32_t height, const void* blocks, uint32_t blocksSize, void* destination,
                uint8_t destinationFormat);
bool DecodeDXT5(uint32_t width, uint32_t height, const void* blocks, uint32_t blocksSize, void* destination,
                uint8_t destinationFormat);

// Reads the header of a DDS file held in memory. Stored formats: 7 (32-bit
// B, G, R, A bytes; bytes per pixel 4), 1 (24-bit B, G, R; 3), 11 DXT1 (3),
// 12 DXT3 (4), 13 DXT5 (4). Levels are at least 1. False for null data,
// fewer than 125 bytes, another magic or another layout; outputs are then
// untouched.
bool ParseDDSHeader(const void* data, uint32_t size, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                    uint8_t& format, uint32_t& levels);

// Decodes level 0 of a DDS file held in memory into R, G, B (24-bit and DXT1
// files) or R, G, B, A pixels, rows as stored. The destination holds
// width * height * bytes per pixel of ParseDDSHeader. False when the header
// is refused or the file holds less than level 0.
bool DecodeDDS(const void* data, uint32_t size, void* destination);

// Size of a DDS / DDZ file without decoding it. An empty file logs
// "Null size image file : '%s'" (warning, category 3).
bool ReadDDSInfo(const String& path, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel);
bool ReadDDZInfo(const String& path, uint32_t& width, uint32_t& height);

}  // namespace ImageUtils

}  // namespace EngineCore
}  // namespace Mirovia

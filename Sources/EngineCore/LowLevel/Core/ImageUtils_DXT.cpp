/*
 * Decodes DXT1, DXT3 and DXT5 block data into 3- or 4-byte pixel layouts, and reads DDS and DDZ
 * headers. Each public DecodeDXT call goes to DecodeBlocks with its alpha kind. DecodeBlocks
 * checks the buffer size against GetDXTLevelSize, then builds each 4x4 block from BuildPalette and
 * DecodeAlpha. DecodeDDS runs ParseDDSHeader, then either sends block formats to those decoders or
 * byte-swaps uncompressed pixels. ReadDDSInfo and ReadDDZInfo open the file with OpenImageFile and
 * read only header fields.
 */
#include "LowLevel/Core/ImageUtils_DXT.h"

#include <cstring>

#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXPixelFormat.h"

namespace Mirovia {
namespace EngineCore {
namespace ImageUtils {

namespace {

enum class AlphaKind { kNone, kExplicit, kInterpolated };

// The four colours of a block, widened from 5-6-5 by shifting. DXT1 blocks
// with c0 <= c1 have three colours and black.
void BuildPalette(const uint8_t* block, bool allowThreeColour, uint32_t palette[4][3]) {
  // Endpoints are little-endian 5-6-5 values, widened just as ConvertRGB565ToRGB does it.
  const uint32_t c0 = ByteOrder::ReadUInt16LE(block);
  const uint32_t c1 = ByteOrder::ReadUInt16LE(block + 2);
  const uint32_t e[2][3] = {{(c0 >> 8) & 0xF8, (c0 >> 3) & 0xFC, (c0 << 3) & 0xF8},
                            {(c1 >> 8) & 0xF8, (c1 >> 3) & 0xFC, (c1 << 3) & 0xF8}};
  for (int c = 0; c < 3; ++c) {
    palette[0][c] = e[0][c];
    palette[1][c] = e[1][c];
    // DXT3 and DXT5 pass false, so they always get four colours whatever the endpoint order.
    if (!allowThreeColour || c0 > c1) {
      // Two-thirds blends, rounded; for example e0 = 248 and e1 = 0 give 165 and 83.
      palette[2][c] = (2 * e[0][c] + e[1][c] + 1) / 3;
      palette[3][c] = (e[0][c] + 2 * e[1][c] + 1) / 3;
    } else {
      palette[2][c] = (e[0][c] + e[1][c]) / 2;
      palette[3][c] = 0;
    }
  }
}

// 16 alpha values of an alpha block, in pixel order.
void DecodeAlpha(const uint8_t* block, AlphaKind kind, uint8_t alpha[16]) {
  if (kind == AlphaKind::kExplicit) {
    for (int i = 0; i < 16; ++i) {
      // Four bits per pixel, the low nibble first; repeating the nibble maps 0xF to 255 and 0x8 to
      // 0x88.
      const uint32_t a = (block[i >> 1] >> ((i & 1) * 4)) & 0x0F;
      alpha[i] = static_cast<uint8_t>(a | (a << 4));
    }
    return;
  }
  const uint32_t a0 = block[0];
  const uint32_t a1 = block[1];
  uint8_t values[8];
  values[0] = static_cast<uint8_t>(a0);
  values[1] = static_cast<uint8_t>(a1);
  if (a0 > a1) {
    // Eight-value mode: six blends in sevenths, rounded. For example a0 = 255 and a1 = 0 give
    // values[2] = (1530 + 3) / 7 = 219.
    for (uint32_t i = 2; i < 8; ++i) values[i] = static_cast<uint8_t>(((8 - i) * a0 + (i - 1) * a1 + 3) / 7);
  } else {
    // Six-value mode for a0 <= a1: four blends in fifths, plus fixed 0 and 255.
    for (uint32_t i = 2; i < 6; ++i) values[i] = static_cast<uint8_t>(((6 - i) * a0 + (i - 1) * a1 + 2) / 5);
    values[6] = 0;
    values[7] = 255;
  }
  uint64_t bits = 0;
  // The six index bytes form one 48-bit little-endian value holding 3 bits per pixel, with pixel 0
  // in the lowest bits.
  for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) alpha[i] = values[(bits >> (3 * i)) & 7];
}

bool DecodeBlocks(uint32_t width, uint32_t height, const void* blocks, uint32_t blocksSize, void* destination,
                  uint8_t destinationFormat, AlphaKind alphaKind) {
  ChannelLayout layout;
  // The layout is checked before the empty-image case, so an unknown destination format fails even
  // for a 0 x 0 image.
  if (!GetChannelLayout(destinationFormat, layout)) return false;
  if (width == 0 || height == 0) return true;
  if (!blocks || !destination) return false;
  const uint8_t format = alphaKind == AlphaKind::kNone        ? kGFXPixelFormatDXT1
                         : alphaKind == AlphaKind::kExplicit ? kGFXPixelFormatDXT3
                                                             : kGFXPixelFormatDXT5;
  const uint32_t needed = GetDXTLevelSize(format, width, height);
  // A short buffer fails before any pixel is written, so the block loop never reads past
  // blocksSize.
  if (needed == 0 || blocksSize < needed) return false;

  const uint32_t blockBytes = alphaKind == AlphaKind::kNone ? 8 : 16;
  const uint32_t bpp = layout.bytes;
  const size_t stride = size_t{width} * bpp;
  const auto* in = static_cast<const uint8_t*>(blocks);
  auto* out = static_cast<uint8_t*>(destination);
  const uint32_t blocksWide = (width + 3) / 4;
  const uint32_t blocksHigh = (height + 3) / 4;

  for (uint32_t by = 0; by < blocksHigh; ++by) {
    // Edge blocks are clipped; for example width 6 gives two blocks across, and the second writes
    // only 2 columns.
    const uint32_t rows = height - by * 4 < 4 ? height - by * 4 : 4;
    for (uint32_t bx = 0; bx < blocksWide; ++bx, in += blockBytes) {
      const uint32_t columns = width - bx * 4 < 4 ? width - bx * 4 : 4;
      // In DXT3 and DXT5 the 8 alpha bytes come first, so the colour half starts at byte 8.
      const uint8_t* colourBlock = alphaKind == AlphaKind::kNone ? in : in + 8;
      uint32_t palette[4][3];
      BuildPalette(colourBlock, alphaKind == AlphaKind::kNone, palette);
      // The four candidate pixels in the destination layout.
      uint8_t pixels[4][4];
      for (int i = 0; i < 4; ++i) {
        pixels[i][layout.r] = static_cast<uint8_t>(palette[i][0]);
        pixels[i][layout.g] = static_cast<uint8_t>(palette[i][1]);
        pixels[i][layout.b] = static_cast<uint8_t>(palette[i][2]);
        // Alpha defaults to opaque, which is what DXT1 into a 4-byte layout keeps.
        if (layout.a >= 0) pixels[i][layout.a] = 255;
      }
      uint8_t alpha[16];
      const bool writeAlpha = alphaKind != AlphaKind::kNone && layout.a >= 0;
      // Alpha is decoded only when it has somewhere to go; into RGB or BGR it is dropped.
      if (writeAlpha) DecodeAlpha(in, alphaKind, alpha);
      const uint32_t indices = ByteOrder::ReadUInt32LE(colourBlock + 4);
      for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = out + (size_t{by} * 4 + y) * stride + size_t{bx} * 4 * bpp;
        for (uint32_t x = 0; x < columns; ++x) {
          const uint32_t i = y * 4 + x;
          // Two index bits per pixel, pixel 0 lowest; only the first bpp bytes of the candidate
          // are copied.
          std::memcpy(row + x * bpp, pixels[(indices >> (2 * i)) & 3], bpp);
          if (writeAlpha) row[x * bpp + static_cast<uint32_t>(layout.a)] = alpha[i];
        }
      }
    }
  }
  return true;
}

}  // namespace

uint32_t GetDXTLevelSize(uint8_t format, uint32_t width, uint32_t height) {
  uint64_t blockBytes;
  switch (format) {
    case kGFXPixelFormatDXT1: blockBytes = 8; break;
    case kGFXPixelFormatDXT3:
    case kGFXPixelFormatDXT5: blockBytes = 16; break;
    default: return 0;
  }
  uint32_t size = 0;
  // Dimensions round up to whole blocks; for example 5 x 5 DXT1 is 2 x 2 blocks of 8 bytes, 32
  // bytes in all. A zero side gives 0 blocks.
  const uint64_t blocks = ((uint64_t{width} + 3) / 4) * ((uint64_t{height} + 3) / 4);
  // Returns 0 when Memory::ComputeBlockSize refuses the product, which callers treat as failure.
  return Memory::ComputeBlockSize(blocks, blockBytes, 0, size) ? size : 0;
}

bool DecodeDXT1(uint32_t width, uint32_t height, const void* blocks, uint32_t blocksSize, void* destination,
                uint8_t destinationFormat) {
  return DecodeBlocks(width, height, blocks, blocksSize, destination, destinationFormat, AlphaKind::kNone);
}

bool DecodeDXT3(uint32_t width, uint32_t height, const void* blocks, uint32_t blocksSize, void* destination,
                uint8_t destinationFormat) {
  return DecodeBlocks(width, height, blocks, blocksSize, destination, destinationFormat, AlphaKind::kExplicit);
}

bool DecodeDXT5(uint32_t width, uint32_t height, const void* blocks, uint32_t blocksSize, void* destination,
                uint8_t destinationFormat) {
  return DecodeBlocks(width, height, blocks, blocksSize, destination, destinationFormat,
                      AlphaKind::kInterpolated);
}

bool ParseDDSHeader(const void* data, uint32_t size, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                    uint8_t& format, uint32_t& levels) {
  if (!data || size < kDDSMinimumFileSize) return false;
  // A file of 125 to 127 bytes reads as if the header's tail were zero.
  uint8_t header[kDDSHeaderSize] = {};
  std::memcpy(header, data, size < kDDSHeaderSize ? size : kDDSHeaderSize);
  if (ByteOrder::ReadUInt32LE(header) != kDDSMagic) return false;
  const uint32_t pixelFlags = ByteOrder::ReadUInt32LE(header + 80);
  const uint32_t fourCC = ByteOrder::ReadUInt32LE(header + 84);
  const uint32_t bitCount = ByteOrder::ReadUInt32LE(header + 88);
  uint32_t bpp;
  uint8_t stored;
  // The RGB flag wins over FourCC; only 32-bit with alpha or 24-bit without alpha is accepted.
  if (pixelFlags & kDDSPixelFlagRGB) {
    if ((pixelFlags & kDDSPixelFlagAlpha) && bitCount == 32) {
      bpp = 4;
      stored = kGFXPixelFormatARGB;
    } else if (!(pixelFlags & kDDSPixelFlagAlpha) && bitCount == 24) {
      bpp = 3;
      stored = kGFXPixelFormatRGB;
    } else {
      return false;
    }
  } else if (pixelFlags & kDDSPixelFlagFourCC) {
    if (fourCC == kDDSFourCCDXT5) {
      bpp = 4;
      stored = kGFXPixelFormatDXT5;
    } else if (fourCC == kDDSFourCCDXT3) {
      bpp = 4;
      stored = kGFXPixelFormatDXT3;
    } else if (fourCC == kDDSFourCCDXT1) {
      // DXT1 reports 3 bytes because DecodeDDS expands it to RGB; DXT3 and DXT5 expand to RGBA.
      bpp = 3;
      stored = kGFXPixelFormatDXT1;
    } else {
      return false;
    }
  } else {
    return false;
  }
  width = ByteOrder::ReadUInt32LE(header + 16);
  height = ByteOrder::ReadUInt32LE(header + 12);
  const uint32_t count = ByteOrder::ReadUInt32LE(header + 28);
  // A level count of 0 in the header is reported as 1.
  levels = count < 1 ? 1 : count;
  bytesPerPixel = bpp;
  format = stored;
  return true;
}

bool DecodeDDS(const void* data, uint32_t size, void* destination) {
  uint32_t width, height, bpp, levels;
  uint8_t format;
  if (!ParseDDSHeader(data, size, width, height, bpp, format, levels)) return false;
  if (!destination) return false;
  // Pixel data begins right after the fixed header, and only the first level is decoded.
  const uint8_t* pixels = static_cast<const uint8_t*>(data) + kDDSHeaderSize;
  // A file no longer than the header leaves 0 bytes, so the size checks that follow reject any
  // non-empty image.
  const uint32_t available = size > kDDSHeaderSize ? size - kDDSHeaderSize : 0;
  switch (format) {
    case kGFXPixelFormatDXT1: return DecodeDXT1(width, height, pixels, available, destination, kGFXPixelFormatRGB);
    case kGFXPixelFormatDXT3: return DecodeDXT3(width, height, pixels, available, destination, kGFXPixelFormatRGBA);
    case kGFXPixelFormatDXT5: return DecodeDXT5(width, height, pixels, available, destination, kGFXPixelFormatRGBA);
    default: break;
  }

  const uint64_t count = uint64_t{width} * height;
  // The product is computed in 64 bits, so a huge header size cannot wrap past this check.
  if (count * bpp > available) return false;
  auto* out = static_cast<uint8_t*>(destination);
  // Stored B, G, R(, A): exchange the first and third bytes.
  for (uint64_t i = 0; i < count; ++i, pixels += bpp, out += bpp) {
    out[0] = pixels[2];
    out[1] = pixels[1];
    out[2] = pixels[0];
    if (bpp == 4) out[3] = pixels[3];
  }
  return true;
}

bool ReadDDSInfo(const String& path, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel) {
  File file;
  if (!OpenImageFile(file, path)) return false;
  uint32_t levels;
  uint8_t format;
  // Format and level count are parsed only to satisfy the call and are then discarded.
  return ParseDDSHeader(file.GetData(), file.GetSize(), width, height, bytesPerPixel, format, levels);
}

bool ReadDDZInfo(const String& path, uint32_t& width, uint32_t& height) {
  File file;
  if (!OpenImageFile(file, path)) return false;
  // Magic, header size, flags, height, width.
  if (file.GetSize() < 20 || ByteOrder::ReadUInt32LE(file.GetData()) != kDDZMagic) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" doesn't appear to be a valid .ddz file !", path.GetBuffer());
    return false;
  }
  height = ByteOrder::ReadUInt32LE(file.GetData() + 12);
  width = ByteOrder::ReadUInt32LE(file.GetData() + 16);
  return true;
}

}  // namespace ImageUtils
}  // namespace EngineCore
}  // namespace Mirovia

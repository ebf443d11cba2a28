#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

class String;

// Truevision TGA, true-colour only (image types 2 and 10, 24 or 32 bits).
// Decoded pixels are R, G, B(, A) with the bottom row of the picture first.
namespace ImageUtils {

constexpr uint32_t kTGAHeaderSize = 18;
constexpr uint32_t kTGAFooterSize = 26;

// The 18-byte file header, fields as stored.
struct TGAHeader {
  uint8_t idLength = 0;
  uint8_t colorMapType = 0;
  uint8_t imageType = 0;
  uint16_t xOrigin = 0;
  uint16_t yOrigin = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelDepth = 0;
  uint8_t descriptor = 0;  // bit 5: rows stored from the top
};

// Fields of the first 18 bytes; false for null data or fewer than 18 bytes.
bool ReadTGAHeader(const void* data, uint32_t size, TGAHeader& header);

// Decodes the pixel data that follows the header and its image ID (dataSize
// bytes) into destination, which holds width * height * 3 or 4 bytes. Type 2
// is raw, any other type run-length (packets may cross row ends). False, with
// the destination partly written, when the data ends before the image does
// or the depth is not 24 or 32.
bool DecodeTGAPixelData(const TGAHeader& header, const void* data, uint32_t dataSize, void* destination);

// Width, height and bytes per pixel (depth / 8) of a TGA held in memory;
// false for null data or a size below the header.
bool ParseTGAHeader(const void* data, uint32_t size, uint32_t& width, uint32_t& height,
                    uint32_t& bytesPerPixel);

// Decodes a whole TGA held in memory; width and height must be the header's.
bool DecodeTGA(const void* data, uint32_t size, uint32_t width, uint32_t height, void* destination);

// Header of a TGA file; an empty file logs "Null size image file : '%s'"
// (warning, category 3).
bool ReadTGAInfo(const String& path, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel);

// Bytes EncodeTGA may write at most for that image (header included); 0 when
// it does not fit in 32 bits.
uint32_t GetTGAEncodedSizeBound(uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool runLength);

// Writes a TGA (type 10 run-length or type 2 raw, rows bottom first,
// descriptor 0, no footer). The pixels are R, G, B(, A), or B, G, R(, A) with
// sourceIsBGR, and their first row becomes the bottom row of the file. size
// goes in as the destination's capacity and comes out as the bytes written.
// False for null pointers, bytes per pixel other than 3 and 4, a capacity
// below GetTGAEncodedSizeBound, or when the run plan cannot be allocated.
bool EncodeTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const void* pixels, void* destination,
               uint32_t& size, bool runLength, bool sourceIsBGR);

// The packet plan of one row: plan[i] > 0 starts a run of that many identical
// pixels, < 0 a group of -plan[i] single pixels, 0 is inside a packet. Runs
// and groups hold at most 128 pixels. plan has width entries.
void PlanTGARuns(uint32_t width, uint32_t bytesPerPixel, const void* rowPixels, int32_t* plan);

}  // namespace ImageUtils

}  // namespace EngineCore
}  // namespace Mirovia

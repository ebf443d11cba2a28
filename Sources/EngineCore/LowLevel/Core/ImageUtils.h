#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

class File;
class String;

// Pixel helpers shared by the texture loaders, pixel maps, screenshots and
// the lightmaps. They work on packed images (rows without padding, a fixed
// number of bytes per pixel) channel byte by channel byte, so they do not
// care about the channel order.
//
// ImageUtils is a namespace rather than a class: the per-format readers and
// writers add to it from their own headers (ImageUtils_DXT.h, _TGA.h, _PVR.h,
// _JPG.h).
namespace ImageUtils {

// Resamples into the destination (dw x dh, rows dw * bytesPerPixel apart).
// Every channel byte is the truncated mean of four source bytes: an exact 2x2
// box when the source is twice the destination both ways, otherwise the
// pixels at (f*x, f*y) and their right / lower neighbours (clamped), with
// f = source / destination size as floats. sourceRowLength is in pixels; 0
// (or anything not above the source width) means packed rows. An empty or
// null source or destination writes nothing.
void Resize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t bytesPerPixel, const void* source,
            uint32_t destinationWidth, uint32_t destinationHeight, void* destination,
            uint32_t sourceRowLength = 0);

// Mode 1 reverses the row order, any other mode reverses every row. False
// for null pixels (with a non-empty image).
bool Flip(uint32_t width, uint32_t height, uint32_t bytesPerPixel, void* pixels, uint32_t mode);

// A quarter turn in place; the image is then height pixels wide and width
// high. Direction 1: result (row i, pixel j) = source (column width-1-i,
// row j); other directions: source (column i, row height-1-j). Nothing
// happens when the working copy cannot be allocated.
void Rotate90(uint32_t width, uint32_t height, uint32_t bytesPerPixel, void* pixels, int direction);

// Widens width*height R5G6B5 values by shifting (no bit replication):
// R = (c >> 8) & 0xF8, G = (c >> 3) & 0xFC, B = (c << 3) & 0xF8. Each pixel
// takes destinationBytesPerPixel bytes; bytes after the third are left as
// they are. False for null pointers or fewer than 3 destination bytes.
bool ConvertRGB565ToRGB(uint32_t width, uint32_t height, uint32_t destinationBytesPerPixel,
                        const uint16_t* source, void* destination);

// Where the channels of one pixel sit in the 8-bit pixel formats 1-10 (RGB,
// BGR, RGBA, BGRA, ARGB, ABGR, each 4-byte order under two codes).
struct ChannelLayout {
  uint8_t bytes;  // 3 or 4
  uint8_t r, g, b;
  int8_t a;  // -1: no alpha byte
};
// False for the other format codes.
bool GetChannelLayout(uint8_t format, ChannelLayout& layout);

// Opens an image file for the information readers, read whole. False for a
// missing or empty file; an empty one logs "Null size image file : '%s'"
// (warning, category 3), as the engine's files refuse to open it.
bool OpenImageFile(File& file, const String& path);

// Start-up and shut-down hooks of the codecs (nothing to do today).
void InitializeCodecs();
void ShutdownCodecs();

}  // namespace ImageUtils

}  // namespace EngineCore
}  // namespace Mirovia

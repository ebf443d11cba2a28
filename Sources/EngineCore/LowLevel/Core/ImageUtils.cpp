/*
 * Resizes, flips, rotates and converts packed pixel buffers byte by byte, whatever the channel
 * order, and maps 8-bit pixel format codes to channel positions. Resize checks its arguments,
 * works out the source stride, then hands off through ResizeWith, which picks the exact 2x2 box
 * path (ResizeHalf) or the sampled path (ResizeSampled). Both paths average four bytes with Mean4.
 * Rotate90 works through a temporary copy of the whole image; Flip swaps in place. OpenImageFile
 * is the shared first step of the per-format info readers.
 */
#include "LowLevel/Core/ImageUtils.h"

#include <algorithm>
#include <cstring>

#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXPixelFormat.h"

namespace Mirovia {
namespace EngineCore {
namespace ImageUtils {

namespace {

// The mean of four channel bytes, truncated.
inline uint8_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // Four bytes sum to at most 1020, which fits in the 10-bit mask, so the shift gives the plain
  // truncated mean; for example 10, 11, 11, 11 give 43 >> 2 = 10.
  return static_cast<uint8_t>(((a + b + c + d) & 0x3FF) >> 2);
}

// kBytes is the pixel size when known at compile time (1-4), else 0 and
// `bytes` holds it.
template <uint32_t kBytes>
void ResizeHalf(uint32_t bytes, const uint8_t* src, size_t srcStride, uint32_t dw, uint32_t dh,
                uint8_t* dst) {
  // With kBytes fixed, the inner channel loop has a constant trip count.
  const uint32_t b = kBytes ? kBytes : bytes;
  const size_t dstStride = size_t{dw} * b;
  for (uint32_t y = 0; y < dh; ++y) {
    // Output row y reads source rows 2y and 2y+1, so the source must have at least 2*dh rows.
    const uint8_t* row0 = src + size_t{2} * y * srcStride;
    const uint8_t* row1 = row0 + srcStride;
    uint8_t* out = dst + y * dstStride;
    for (uint32_t x = 0; x < dw; ++x) {
      // Output pixel x averages source pixels 2x and 2x+1; for example output x = 1 reads pixels 2
      // and 3.
      const uint8_t* p0 = row0 + size_t{2} * x * b;
      const uint8_t* p1 = row1 + size_t{2} * x * b;
      for (uint32_t c = 0; c < b; ++c) out[c] = Mean4(p0[c], p0[b + c], p1[c], p1[b + c]);
      out += b;
    }
  }
}

template <uint32_t kBytes>
void ResizeSampled(uint32_t bytes, const uint8_t* src, size_t srcStride, uint32_t sw, uint32_t sh,
                   uint32_t dw, uint32_t dh, uint8_t* dst) {
  const uint32_t b = kBytes ? kBytes : bytes;
  const float fx = static_cast<float>(sw) / static_cast<float>(dw);
  const float fy = static_cast<float>(sh) / static_cast<float>(dh);
  // Clamping to the last row and column keeps the +1 neighbour inside the source when scaling up
  // or at the edge.
  const float lastX = static_cast<float>(sw - 1);
  const float lastY = static_cast<float>(sh - 1);
  const size_t dstStride = size_t{dw} * b;
  for (uint32_t y = 0; y < dh; ++y) {
    const float sy = fy * static_cast<float>(y);
    const uint32_t y0 = static_cast<uint32_t>(std::min(sy, lastY));
    const uint32_t y1 = static_cast<uint32_t>(std::min(sy + 1.0f, lastY));
    const uint8_t* row0 = src + y0 * srcStride;
    const uint8_t* row1 = src + y1 * srcStride;
    uint8_t* out = dst + y * dstStride;
    for (uint32_t x = 0; x < dw; ++x) {
      const float sx = fx * static_cast<float>(x);
      const size_t x0 = static_cast<size_t>(std::min(sx, lastX)) * b;
      // Example: sw = 3, dw = 2 gives fx = 1.5; output x = 1 has sx = 1.5, so x0 = pixel 1 and x1
      // = min(2.5, 2) = pixel 2.
      const size_t x1 = static_cast<size_t>(std::min(sx + 1.0f, lastX)) * b;
      for (uint32_t c = 0; c < b; ++c) out[c] = Mean4(row0[x0 + c], row0[x1 + c], row1[x0 + c], row1[x1 + c]);
      out += b;
    }
  }
}

template <uint32_t kBytes>
void ResizeWith(uint32_t b, const uint8_t* src, size_t stride, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                uint8_t* dst) {
  // The box path is taken only for an exact halving in both directions; any other ratio, including
  // 1:1, samples.
  if (sw == 2 * dw && sh == 2 * dh) {
    ResizeHalf<kBytes>(b, src, stride, dw, dh, dst);
  } else {
    ResizeSampled<kBytes>(b, src, stride, sw, sh, dw, dh, dst);
  }
}

}  // namespace

void Resize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t bytesPerPixel, const void* source,
            uint32_t destinationWidth, uint32_t destinationHeight, void* destination, uint32_t sourceRowLength) {
  if (!source || !destination || bytesPerPixel == 0) return;
  if (sourceWidth == 0 || sourceHeight == 0 || destinationWidth == 0 || destinationHeight == 0) return;
  // A row length of 0, or one not above the width, means packed rows; a larger one skips padding
  // pixels at the end of each source row.
  const uint32_t pitch = sourceRowLength > sourceWidth ? sourceRowLength : sourceWidth;
  const size_t stride = size_t{pitch} * bytesPerPixel;
  // Pixel sizes up to 4 get a loop specialised for their byte count.
  using ResizeFunction = void (*)(uint32_t, const uint8_t*, size_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t*);
  static constexpr ResizeFunction kResizers[] = {ResizeWith<0>, ResizeWith<1>, ResizeWith<2>, ResizeWith<3>,
                                                 ResizeWith<4>};
  // Sizes 1 to 4 index the specialised loops; larger pixels run the generic loop, with the size
  // passed at run time.
  const ResizeFunction resize = bytesPerPixel <= 4 ? kResizers[bytesPerPixel] : ResizeWith<0>;
  resize(bytesPerPixel, static_cast<const uint8_t*>(source), stride, sourceWidth, sourceHeight, destinationWidth,
         destinationHeight, static_cast<uint8_t*>(destination));
}

bool Flip(uint32_t width, uint32_t height, uint32_t bytesPerPixel, void* pixels, uint32_t mode) {
  const size_t rowBytes = size_t{width} * bytesPerPixel;
  // Returning here for an empty image also keeps height - 1 and width - 1 below from wrapping
  // around.
  if (rowBytes == 0 || height == 0) return true;
  if (!pixels) return false;
  auto* p = static_cast<uint8_t*>(pixels);
  if (mode == 1) {
    // Rows are exchanged pairwise in place: no copy of the image is needed.
    for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      std::swap_ranges(p + top * rowBytes, p + (top + 1) * rowBytes, p + bottom * rowBytes);
    }
    return true;
  }
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = p + y * rowBytes;
    // Pixels are swapped whole, each with its mirror; a single-pixel row leaves the loop at once.
    for (uint32_t left = 0, right = width - 1; left < right; ++left, --right) {
      std::swap_ranges(row + size_t{left} * bytesPerPixel, row + size_t{left + 1} * bytesPerPixel,
                       row + size_t{right} * bytesPerPixel);
    }
  }
  return true;
}

void Rotate90(uint32_t width, uint32_t height, uint32_t bytesPerPixel, void* pixels, int direction) {
  if (!pixels || width == 0 || height == 0 || bytesPerPixel == 0) return;
  uint32_t size = 0;
  // The copy needs width * height * bytesPerPixel bytes; if ComputeBlockSize refuses that product,
  // the image is left untouched.
  if (!Memory::ComputeBlockSize(uint64_t{width} * height, bytesPerPixel, 0, size)) return;
  auto* copy = static_cast<uint8_t*>(MIROVIA_ALLOC(size, kMemoryTextures));
  if (!copy) return;
  std::memcpy(copy, pixels, size);
  auto* out = static_cast<uint8_t*>(pixels);
  const uint32_t b = bytesPerPixel;
  // The result has `width` rows of `height` pixels.
  for (uint32_t i = 0; i < width; ++i) {
    for (uint32_t j = 0; j < height; ++j) {
      uint32_t column, row;
      if (direction == 1) {
        column = width - 1 - i;
        row = j;
      } else {
        column = i;
        row = height - 1 - j;
      }
      // Output pixel (i, j) sits at i * height + j. Example: width 3, height 2, direction 1:
      // output row 0 takes source column 2, rows 0 then 1.
      std::memcpy(out + (size_t{i} * height + j) * b, copy + (size_t{row} * width + column) * b, b);
    }
  }
  Memory::Free(copy, size);
}

bool ConvertRGB565ToRGB(uint32_t width, uint32_t height, uint32_t destinationBytesPerPixel,
                        const uint16_t* source, void* destination) {
  if (destinationBytesPerPixel < 3) return false;
  const size_t count = size_t{width} * height;
  if (count == 0) return true;
  if (!source || !destination) return false;
  auto* out = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = source[i];
    // Example: 0xFFFF gives 248, 252, 248, because the low bits are left zero rather than filled.
    out[0] = static_cast<uint8_t>((c >> 8) & 0xF8);
    out[1] = static_cast<uint8_t>((c >> 3) & 0xFC);
    out[2] = static_cast<uint8_t>((c << 3) & 0xF8);
    out += destinationBytesPerPixel;
  }
  return true;
}

bool GetChannelLayout(uint8_t format, ChannelLayout& layout) {
  switch (format) {
    // Fields are {bytes, r, g, b, a}; for example ARGB puts alpha at byte 0 and red at byte 1.
    case kGFXPixelFormatRGB: layout = {3, 0, 1, 2, -1}; return true;
    case kGFXPixelFormatBGR: layout = {3, 2, 1, 0, -1}; return true;
    case kGFXPixelFormatRGBA:
    case kGFXPixelFormatRGBA2: layout = {4, 0, 1, 2, 3}; return true;
    case kGFXPixelFormatBGRA:
    case kGFXPixelFormatBGRA2: layout = {4, 2, 1, 0, 3}; return true;
    case kGFXPixelFormatARGB:
    case kGFXPixelFormatARGB2: layout = {4, 1, 2, 3, 0}; return true;
    case kGFXPixelFormatABGR:
    case kGFXPixelFormatABGR2: layout = {4, 3, 2, 1, 0}; return true;
    default: return false;
  }
}

bool OpenImageFile(File& file, const String& path) {
  if (path.IsEmpty()) return false;
  // A file that opens but reports size 0 is closed and counts as a failure, just like one that
  // does not open.
  if (file.OpenForReading(path, true) && file.GetSize() > 0) return true;
  file.Close();
  uint32_t size = 0;
  // The warning is logged only when the size query succeeds and reports 0, not when the file is
  // missing.
  if (FileUtils::GetFileSize(path, size) && size == 0) {
    Log::WarningF(kLogLoadSave, "Null size image file : '%s'", path.GetBuffer());
  }
  return false;
}

void InitializeCodecs() {}

void ShutdownCodecs() {}

}  // namespace ImageUtils
}  // namespace EngineCore
}  // namespace Mirovia

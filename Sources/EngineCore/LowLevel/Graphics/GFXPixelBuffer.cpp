/*
 * Creates reference-counted CPU pixel arrays and hands out pointers into them. Create sets the
 * count and format, derives bytes per pixel and allocates through AllocateData; Lock checks a
 * pixel range and records a pointer and mode, which Unlock clears. Storage uses GFXTexture's
 * counted pixel blocks.
 */
#include "LowLevel/Graphics/GFXPixelBuffer.h"

#include "LowLevel/Core/Log.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

bool GFXPixelBuffer::Create(uint32_t pixelCount, uint32_t format, GFXPixelBuffer*& out) {
  out = AllocateObject<GFXPixelBuffer>(kMemoryTextures);
  if (!out) {
    Log::Error(kLogNone, "Not enough memory to allocate pixel buffer");
    return false;
  }
  out->pixelCount_ = pixelCount;
  out->format_ = format;
  switch (format) {
    case kFormatRGBA:
    case kFormatBGRA: out->bytesPerPixel_ = 4; break;
    case kFormatRGB:
    case kFormatBGR: out->bytesPerPixel_ = 3; break;
    // An unknown format gives 0 bytes per pixel, so AllocateData sees size 0 and Create still
    // succeeds.
    default:
      Log::Error(kLogNone, "Unknown pixel buffer pixel format");
      out->bytesPerPixel_ = 0;
      break;
  }
  if (out->AllocateData()) return true;
  out->Release();
  out = nullptr;
  return false;
}

GFXPixelBuffer::~GFXPixelBuffer() { GFXTexture::FreePixelData(data_); }

bool GFXPixelBuffer::AllocateData() {
  GFXTexture::FreePixelData(data_);
  locked_ = nullptr;
  lockMode_ = 0;
  // Computed in 64 bits: 0x50000000 pixels x 4 bytes does not fit 32 bits, so nothing is allocated
  // and this fails.
  const uint64_t size = uint64_t(pixelCount_) * bytesPerPixel_;
  if (size == 0) return true;
  if (size <= 0xFFFFFFFFu) data_ = GFXTexture::AllocatePixelData(uint32_t(size), __FILE__, __LINE__);
  if (!data_) {
    Log::Error(kLogNone, "Not enough memory to allocate pixel buffer data");
    return false;
  }
  return true;
}

bool GFXPixelBuffer::Lock(uint32_t mode, uint32_t first, uint32_t count) {
  if (pixelCount_ == 0) Log::Warning(kLogDebug, "Locking an empty pixel buffer");
  const uint64_t pixels = count != 0 ? count : pixelCount_;
  // The range is checked in 64 bits so first plus count cannot wrap: 100 pixels, first 90, count
  // 20 reaches 110 and fails.
  if (pixels * bytesPerPixel_ == 0 || !data_ || uint64_t(first) + pixels > pixelCount_) {
    locked_ = nullptr;
    return false;
  }
  locked_ = data_ + size_t(first) * bytesPerPixel_;
  lockMode_ = mode;
  return true;
}

void GFXPixelBuffer::Unlock() {
  lockMode_ = 0;
  locked_ = nullptr;
}

}  // namespace EngineCore
}  // namespace Mirovia

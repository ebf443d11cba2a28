/*
 * Keeps an in-memory RGBA colour buffer for a surface and copies pixels out of it. CreateSurface
 * allocates a zeroed buffer, and SetSize rebuilds it and resets the offscreen state. CopyToTexture
 * and ReadPixels convert row by row through GFXDevice::ConvertPixelFormat, and only do so when
 * IsBackEndActive agrees.
 */
#include "LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

#include "Kernel/Kernel.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXPixelBuffer.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

GFXRenderTarget* GFXRenderTarget::Create() { return AllocateObject<GFXRenderTarget>(kMemoryTextures); }

GFXRenderTarget::~GFXRenderTarget() {
  ResetOffscreenResources(false);
  FreeColorBuffer();
}

void GFXRenderTarget::FreeColorBuffer() {
  // Freed with the recorded size, so colorBufferSize_ must always match the block.
  if (colorBuffer_) Memory::Free(colorBuffer_, colorBufferSize_);
  colorBuffer_ = nullptr;
  colorBufferSize_ = 0;
}

bool GFXRenderTarget::CreateSurface(uint32_t width, uint32_t height) {
  // Example: 65535 x 65535 x 4 is about 17.2 billion bytes, above 0xFFFFFFFF, so it is refused.
  const uint64_t size = uint64_t(width) * height * 4;
  // A count that does not fit the allocator's 32 bits would wrap to a small
  // block that the clear below then overruns.
  if (width > 0xFFFF || height > 0xFFFF || size > 0xFFFFFFFFu) return false;
  uint8_t* buffer = nullptr;
  // A zero width or height keeps no buffer yet still counts as a surface; copies and reads then
  // fail.
  if (size != 0) {
    buffer = static_cast<uint8_t*>(MIROVIA_ALLOC(uint32_t(size), kMemoryTextures));
    if (!buffer) return false;
    std::memset(buffer, 0, size_t(size));
  }
  // The old buffer goes only after the new one exists, so a refused allocation leaves the previous
  // surface intact.
  FreeColorBuffer();
  colorBuffer_ = buffer;
  colorBufferSize_ = uint32_t(size);
  hasSurface_ = true;
  width_ = width;
  height_ = height;
  return true;
}

bool GFXRenderTarget::SetOrigin(int32_t left, int32_t top) {
  if (hasSurface_ && (left != left_ || top != top_)) {
    left_ = left;
    top_ = top;
  }
  return true;
}

bool GFXRenderTarget::SetSize(uint32_t width, uint32_t height) {
  if (!hasSurface_ || (width == width_ && height == height_)) return false;
  if (!CreateSurface(width, height)) return false;
  // Disabling then enabling raises the reset count by two and recomputes availability for the new
  // size, which is false below 16 x 16.
  ResetOffscreenResources(false);
  ResetOffscreenResources(true);
  return true;
}

void GFXRenderTarget::ResetOffscreenResources(bool enable) {
  ++offscreenResetCount_;
  effectsAvailable_ = enable && hasSurface_ && width_ >= 16 && height_ >= 16;
}

void GFXRenderTarget::GetViewport(float (&viewport)[4]) const {
  for (int i = 0; i < 4; ++i) viewport[i] = viewport_[i];
}

void GFXRenderTarget::SetViewport(const float (&viewport)[4]) {
  for (int i = 0; i < 4; ++i) viewport_[i] = viewport[i];
}

bool GFXRenderTarget::IsBackEndActive() {
  const GFXDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
  if (!device) return false;
  const uint8_t kind = device->GetDriverKind();
  // Copies need a device that reports one of these two driver kinds; without a device nothing is
  // copied.
  return kind == 2 || kind == 3;
}

bool GFXRenderTarget::CopyToTexture(GFXTexture* texture) const {
  if (!texture || !colorBuffer_ || !IsBackEndActive()) return false;
  GFXDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
  if (!device->IsInitialized() || texture->GetDeviceTexture() == 0) return false;
  const GFXPixelFormat format = texture->GetFormat();
  if (format != kGFXPixelFormatRGB && format != kGFXPixelFormatRGBA && format != kGFXPixelFormatBGRA) return false;
  // Clipped to the overlap: a 256 x 128 texture on a 200 x 200 surface copies 200 x 128.
  const uint32_t width = texture->GetWidth() < width_ ? texture->GetWidth() : width_;
  const uint32_t height = texture->GetHeight() < height_ ? texture->GetHeight() : height_;
  if (width == 0 || height == 0) return false;
  const uint32_t bpp = GFXTexture::GetBytesPerPixel(format);
  uint8_t* pixels = GFXTexture::AllocatePixelData(width * height * bpp, __FILE__, __LINE__);
  if (!pixels) return false;
  for (uint32_t row = 0; row < height; ++row) {
    // Source rows step by the surface width in 4-byte RGBA; destination rows are packed at the
    // clipped width in the texture's bytes per pixel.
    GFXDevice::ConvertPixelFormat(width, 1, colorBuffer_ + size_t(row) * width_ * 4, kGFXPixelFormatRGBA,
                                  pixels + size_t(row) * width * bpp, format);
  }
  const bool done = device->UpdateTexture(texture->GetDeviceTexture(), 0, 0, 0, width, height, width, pixels, format);
  GFXTexture::FreePixelData(pixels);
  return done;
}

bool GFXRenderTarget::ReadPixels(GFXPixelBuffer* buffer, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height) const {
  if (!buffer || !IsBackEndActive() || !colorBuffer_) return false;
  GFXPixelFormat format;
  // Only these three buffer formats are readable; BGR and unknown formats return false.
  switch (buffer->GetFormat()) {
    case GFXPixelBuffer::kFormatRGB: format = kGFXPixelFormatRGB; break;
    case GFXPixelBuffer::kFormatRGBA: format = kGFXPixelFormatRGBA; break;
    case GFXPixelBuffer::kFormatBGRA: format = kGFXPixelFormatBGRA; break;
    default: return false;
  }
  // Checked before the subtractions below, which would otherwise wrap.
  if (x >= width_ || y >= height_) return false;
  // Example: on a 640-wide surface, x 600 and width 100 read 40 pixels per row.
  const uint32_t readWidth = width < width_ - x ? width : width_ - x;
  const uint32_t readHeight = height < height_ - y ? height : height_ - y;
  if (readWidth == 0 || readHeight == 0) return false;
  // The buffer must hold the clipped rectangle in pixels; its byte size follows from its own bytes
  // per pixel.
  if (uint64_t(readWidth) * readHeight > buffer->GetPixelCount() || !buffer->GetData()) return false;
  const uint32_t bpp = buffer->GetBytesPerPixel();
  for (uint32_t row = 0; row < readHeight; ++row) {
    GFXDevice::ConvertPixelFormat(readWidth, 1, colorBuffer_ + (size_t(y + row) * width_ + x) * 4, kGFXPixelFormatRGBA,
                                  buffer->GetData() + size_t(row) * readWidth * bpp, format);
  }
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include <cstdint>

#include "LowLevel/Core/RefCounter.h"

namespace Mirovia {
namespace EngineCore {

class GFXPixelBuffer;
class GFXTexture;

// A surface the device draws into, shared by reference. The viewport is the
// part of the surface a draw covers, as fractions {x, y, width, height}.
//
// Until a driver sits behind the device the surface keeps its colour
// buffer in memory: R, G, B, A bytes, rows bottom first, which is what the
// read-back and the copy into a texture take.
class GFXRenderTarget : public RefCounter {
 public:
  GFXRenderTarget() = default;

  // Null when memory is refused; the caller holds the only reference.
  static GFXRenderTarget* Create();
  void Release() override { ReleaseObject(this); }

  // The window creation: gives the target a surface of that size (a
  // target made by Create has none). False when memory is refused.
  bool CreateSurface(uint32_t width, uint32_t height);

  // A target without a surface has no size and keeps its origin at 0, 0.
  bool HasSurface() const { return hasSurface_; }
  bool SetOrigin(int32_t left, int32_t top);
  // Resizes the surface, rebuilding its offscreen resources; false without
  // a surface or when the size is unchanged.
  bool SetSize(uint32_t width, uint32_t height);
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  int32_t GetLeft() const { return left_; }
  int32_t GetTop() const { return top_; }

  void GetViewport(float (&viewport)[4]) const;
  void SetViewport(const float (&viewport)[4]);

  // Releases the offscreen resources of the effect passes; with enable and
  // a surface of at least 16 x 16 the supported effects become available.
  void ResetOffscreenResources(bool enable);
  bool AreEffectsAvailable() const { return effectsAvailable_; }
  uint32_t GetOffscreenResetCount() const { return offscreenResetCount_; }

  // The colour buffer (width x height x 4 bytes), null without a surface.
  uint8_t* GetColorBuffer() const { return colorBuffer_; }

  // Copies the colour buffer into level 0 of the texture (RGB, RGBA or
  // BGRA): the whole level when the sizes match, the overlapping corner
  // otherwise.
  bool CopyToTexture(GFXTexture* texture) const;
  // Reads the part of the rectangle inside the surface into the buffer's
  // pixels (RGB, RGBA or BGRA by its format; rows bottom first, packed at
  // the clipped width). False for a null buffer, an unreadable format, an
  // empty rectangle or a buffer too small for it.
  bool ReadPixels(GFXPixelBuffer* buffer, uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;

 protected:
  ~GFXRenderTarget() override;

 private:
  friend class RefCounter;

  static bool IsBackEndActive();
  void FreeColorBuffer();

  bool hasSurface_ = false;
  bool effectsAvailable_ = false;
  int32_t left_ = 0;
  int32_t top_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t offscreenResetCount_ = 0;
  float viewport_[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  uint8_t* colorBuffer_ = nullptr;
  uint32_t colorBufferSize_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

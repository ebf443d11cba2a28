#pragma once

#include <cstdint>

#include "LowLevel/Core/RefCounter.h"

namespace Mirovia {
namespace EngineCore {

// A surface the device draws into, shared by reference. The viewport is the
// part of the surface a draw covers, as fractions {x, y, width, height}.
class GFXRenderTarget : public RefCounter {
 public:
  GFXRenderTarget() = default;

  // Null when memory is refused; the caller holds the only reference.
  static GFXRenderTarget* Create();
  void Release() override { ReleaseObject(this); }

  // A target without a surface has no size and keeps its origin at 0, 0.
  bool HasSurface() const { return hasSurface_; }
  void SetOrigin(int32_t left, int32_t top);
  // Gives the target a surface of that size (rebuilding its buffers).
  void SetSize(uint32_t width, uint32_t height);
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  int32_t GetLeft() const { return left_; }
  int32_t GetTop() const { return top_; }

  void GetViewport(float (&viewport)[4]) const;
  void SetViewport(const float (&viewport)[4]);

 protected:
  ~GFXRenderTarget() override = default;

 private:
  friend class RefCounter;

  bool hasSurface_ = false;
  int32_t left_ = 0;
  int32_t top_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  float viewport_[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace EngineCore
}  // namespace Mirovia

#include "LowLevel/Graphics/GFXRenderTarget.h"

namespace Mirovia {
namespace EngineCore {

GFXRenderTarget* GFXRenderTarget::Create() { return AllocateObject<GFXRenderTarget>(kMemoryTextures); }

void GFXRenderTarget::SetOrigin(int32_t left, int32_t top) {
  if (!hasSurface_) return;
  left_ = left;
  top_ = top;
}

void GFXRenderTarget::SetSize(uint32_t width, uint32_t height) {
  hasSurface_ = true;
  width_ = width;
  height_ = height;
}

void GFXRenderTarget::GetViewport(float (&viewport)[4]) const {
  for (int i = 0; i < 4; ++i) viewport[i] = viewport_[i];
}

void GFXRenderTarget::SetViewport(const float (&viewport)[4]) {
  for (int i = 0; i < 4; ++i) viewport_[i] = viewport[i];
}

}  // namespace EngineCore
}  // namespace Mirovia

#include "LowLevel/Graphics/GFXDevice.h"

#include "LowLevel/Core/Log.h"
#include "LowLevel/Graphics/GFXRenderTarget.h"

namespace Mirovia {
namespace EngineCore {

GFXDevice::~GFXDevice() {
  SetCurrentRenderTarget(nullptr);
  if (mainRenderTarget_) mainRenderTarget_->Release();
  mainRenderTarget_ = nullptr;
}

bool GFXDevice::Initialize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return false;
  if (!mainRenderTarget_) {
    mainRenderTarget_ = GFXRenderTarget::Create();
    if (!mainRenderTarget_) return false;
  }
  mainRenderTarget_->SetSize(width, height);
  SetCurrentRenderTarget(mainRenderTarget_);
  width_ = width;
  height_ = height;
  initialized_ = true;
  return true;
}

void GFXDevice::Shutdown() {
  Log::Message(kLogRendering, "Graphic device shutting down...");
  initialized_ = false;
}

void GFXDevice::SetCurrentRenderTarget(GFXRenderTarget* target) {
  if (target == currentRenderTarget_) return;
  if (target) target->AddRef();
  if (currentRenderTarget_) currentRenderTarget_->Release();
  currentRenderTarget_ = target;
}

void GFXDevice::FinishPendingWork(int) { ++finishPendingWorkCount_; }

void GFXDevice::SetSampleCount(uint32_t count) { sampleCount_ = count < maxSampleCount_ ? count : maxSampleCount_; }

void GFXDevice::PrepareProgram(uint8_t, uint8_t, uint32_t, uint32_t) { ++preparedPrograms_; }

void GFXDevice::PrepareLinkedProgram(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t) { ++preparedLinkedPrograms_; }

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

// What the texture fuzz targets share: the kernel started once with its
// device up; the input reaches the loaders through FuzzSupport::ServedFile.

#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Graphics/GFXDevice.h"

namespace TextureFuzzSupport {

// Starts the kernel and its device once (muted, shut down at exit); a
// small maximum texture size keeps resampled targets and bombs small.
inline Mirovia::EngineCore::GFXDevice* StartDevice(uint32_t maxTextureSize) {
  using namespace Mirovia::EngineCore;
  FuzzSupport::MuteLog();
  Kernel* kernel = Kernel::GetInstance();
  kernel->Init(1);
  GFXDevice* device = kernel->GetGraphicsDevice();
  if (!device || !device->Initialize(64, 64)) return nullptr;
  device->GetCapabilities().maxTextureSize = maxTextureSize;
  std::atexit([] { Kernel::GetInstance()->Shutdown(); });
  return device;
}

}  // namespace TextureFuzzSupport

#pragma once

// What the texture fuzz targets share: the kernel started once with its
// device up, and the input served to the loaders as a file under
// "FuzzInput/" through File's read hook, so nothing goes through the disk.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"

namespace TextureFuzzSupport {

inline const uint8_t* gInput = nullptr;
inline uint32_t gInputSize = 0;

inline bool ServeInput(Mirovia::EngineCore::String& path, Mirovia::EngineCore::Buffer& buffer, float& progress,
                       uint32_t&, uint32_t& sourceSize, void*) {
  if (std::strncmp(path.GetBuffer(), "FuzzInput/", 10) != 0) return false;
  buffer.SetSize(0);
  if (gInputSize && !buffer.AppendBytes(gInputSize, gInput)) return false;
  progress = 1.0f;
  sourceSize = gInputSize;
  return true;
}

// Starts the kernel and its device once (muted, shut down at exit); a
// small maximum texture size keeps resampled targets and bombs small.
inline Mirovia::EngineCore::GFXDevice* StartDevice(uint32_t maxTextureSize) {
  using namespace Mirovia::EngineCore;
  Log::MuteAll();
  Kernel* kernel = Kernel::GetInstance();
  kernel->Init(1);
  GFXDevice* device = kernel->GetGraphicsDevice();
  if (!device || !device->Initialize(64, 64)) return nullptr;
  device->GetCapabilities().maxTextureSize = maxTextureSize;
  File::SetReadHook(&ServeInput, nullptr);
  std::atexit([] {
    File::SetReadHook(nullptr, nullptr);
    Kernel::GetInstance()->Shutdown();
  });
  return device;
}

// Serves bytes to every "FuzzInput/" path while it lives.
class ServedInput {
 public:
  ServedInput(const uint8_t* data, size_t size) {
    gInput = data;
    gInputSize = static_cast<uint32_t>(size);
  }
  ~ServedInput() {
    gInput = nullptr;
    gInputSize = 0;
  }
  ServedInput(const ServedInput&) = delete;
  ServedInput& operator=(const ServedInput&) = delete;
};

}  // namespace TextureFuzzSupport

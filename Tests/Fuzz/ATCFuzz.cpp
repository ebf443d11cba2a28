// ATC texture files (the KTX container) from arbitrary bytes through the
// texture loader.

#include <cstdint>
#include <cstdlib>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

using namespace Mirovia::EngineCore;

namespace {

const uint8_t* gInput = nullptr;
uint32_t gInputSize = 0;

bool ServeInput(String& path, Buffer& buffer, float& progress, uint32_t&, uint32_t& sourceSize, void*) {
  if (path != "FuzzInput/input.atc") return false;
  buffer.SetSize(0);
  if (gInputSize && !buffer.AppendBytes(gInputSize, gInput)) return false;
  progress = 1.0f;
  sourceSize = gInputSize;
  return true;
}

GFXDevice* Setup() {
  Log::MuteAll();
  Kernel* kernel = Kernel::GetInstance();
  kernel->Init(1);
  GFXDevice* device = kernel->GetGraphicsDevice();
  device->Initialize(64, 64);
  device->GetCapabilities().atc = true;
  device->GetCapabilities().maxTextureSize = 1024;
  File::SetReadHook(&ServeInput, nullptr);
  std::atexit([] {
    File::SetReadHook(nullptr, nullptr);
    Kernel::GetInstance()->Shutdown();
  });
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GFXDevice* device = Setup();
  if (!device || size > (1u << 20)) return 0;
  gInput = data;
  gInputSize = static_cast<uint32_t>(size);
  if (GFXTexture* texture = GFXTexture::Allocate()) {
    texture->LoadATC(String("FuzzInput/input.atc"));
    texture->Release();
  }
  gInput = nullptr;
  gInputSize = 0;
  return 0;
}

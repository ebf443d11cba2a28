// PVR and ETC texture files from arbitrary bytes: the in-memory header
// reader and PVRTC decoder, and both texture loaders over the PVR
// container.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils_PVR.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

using namespace Mirovia::EngineCore;

namespace {

// The loaders open the input through the file read hook, never the disk.
const uint8_t* gInput = nullptr;
uint32_t gInputSize = 0;

bool ServeInput(String& path, Buffer& buffer, float& progress, uint32_t&, uint32_t& sourceSize, void*) {
  if (path != "FuzzInput/input.pvr" && path != "FuzzInput/input.etc") return false;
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
  device->GetCapabilities().pvrtc = true;
  device->GetCapabilities().etc1 = true;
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
  if (size > (1u << 20)) return 0;
  const uint32_t length = static_cast<uint32_t>(size);

  uint32_t width = 0, height = 0, bytesPerPixel = 0, levels = 0;
  uint8_t format = 0;
  if (ImageUtils::ParsePVRHeader(data, length, width, height, bytesPerPixel, format, levels) &&
      uint64_t{width} * height <= (1u << 20)) {
    std::vector<uint8_t> pixels(size_t{width} * height * 4 + 1);
    ImageUtils::DecodePVR(data, length, width, height, pixels.data());
  }

  gInput = data;
  gInputSize = length;
  if (device) {
    GFXTexture* texture = GFXTexture::Allocate();
    if (texture) {
      texture->LoadPVR(String("FuzzInput/input.pvr"));
      texture->Unload();
      texture->LoadETC(String("FuzzInput/input.etc"));
      texture->Release();
    }
  }
  gInput = nullptr;
  gInputSize = 0;
  return 0;
}

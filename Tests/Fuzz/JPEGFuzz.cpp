// JPEG data from arbitrary bytes: the size reader, the decoder (at the
// image's own size and resampled) and the texture loader with its decode
// thread.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils_JPG.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

using namespace Mirovia::EngineCore;

namespace {

const uint8_t* gInput = nullptr;
uint32_t gInputSize = 0;

bool ServeInput(String& path, Buffer& buffer, float& progress, uint32_t&, uint32_t& sourceSize, void*) {
  if (path != "FuzzInput/input.jpg") return false;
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
  // Keeps decompression bombs small.
  device->GetCapabilities().maxTextureSize = 512;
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

  uint32_t width = 0, height = 0;
  ImageUtils::ReadJPEGSize(data, length, width, height);
  if (width && height && uint64_t{width} * height <= (1u << 18)) {
    std::vector<uint8_t> pixels(size_t{width} * height * 3);
    ImageUtils::DecodeJPEG(data, length, width, height, pixels.data());
    std::vector<uint8_t> small(8 * 8 * 3);
    ImageUtils::DecodeJPEG(data, length, 8, 8, small.data());
  }

  gInput = data;
  gInputSize = length;
  if (device) {
    if (GFXTexture* texture = GFXTexture::Allocate()) {
      // Unload waits for the decode thread; the factory's poll then drops
      // its hold on the texture.
      if (texture->LoadJPG(String("FuzzInput/input.jpg"))) texture->Unload();
      Kernel::GetInstance()->GetResourceFactory()->UpdateLoadingResources();
      texture->Release();
    }
  }
  gInput = nullptr;
  gInputSize = 0;
  return 0;
}

// JPEG data from arbitrary bytes: the size reader, the decoder (at the
// image's own size and resampled) and the texture loader with its decode
// thread.

#include <cstdint>
#include <vector>

#include "LowLevel/Core/ImageUtils_JPG.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Graphics/GFXTexture.h"
#include "TextureFuzzSupport.h"

using namespace Mirovia::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small maximum keeps decompression bombs small.
  static GFXDevice* device = TextureFuzzSupport::StartDevice(512);
  if (size > FuzzSupport::kMaxInputSize) return 0;
  const uint32_t length = static_cast<uint32_t>(size);

  uint32_t width = 0, height = 0;
  ImageUtils::ReadJPEGSize(data, length, width, height);
  if (width && height && uint64_t{width} * height <= (1u << 18)) {
    std::vector<uint8_t> pixels(size_t{width} * height * 3);
    ImageUtils::DecodeJPEG(data, length, width, height, pixels.data());
    std::vector<uint8_t> small(8 * 8 * 3);
    ImageUtils::DecodeJPEG(data, length, 8, 8, small.data());
  }

  FuzzSupport::ServedFile input(data, size);
  if (device) {
    if (GFXTexture* texture = GFXTexture::Allocate()) {
      // Unload waits for the decode thread; the factory's poll then drops
      // its hold on the texture.
      if (texture->LoadJPG(String("FuzzInput/input.jpg"))) texture->Unload();
      Kernel::GetInstance()->GetResourceFactory()->UpdateLoadingResources();
      texture->Release();
    }
  }
  return 0;
}

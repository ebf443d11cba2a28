// ATC texture files (the KTX container) from arbitrary bytes through the
// texture loader.

#include <cstdint>

#include "LowLevel/Graphics/GFXTexture.h"
#include "TextureFuzzSupport.h"

using namespace Mirovia::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GFXDevice* device = [] {
    GFXDevice* started = TextureFuzzSupport::StartDevice(1024);
    if (started) started->GetCapabilities().atc = true;
    return started;
  }();
  if (!device || size > FuzzSupport::kMaxInputSize) return 0;
  FuzzSupport::ServedFile input(data, size);
  if (GFXTexture* texture = GFXTexture::Allocate()) {
    texture->LoadATC(String("FuzzInput/input.atc"));
    texture->Release();
  }
  return 0;
}

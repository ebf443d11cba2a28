// PVR and ETC texture files from arbitrary bytes: the in-memory header
// reader and PVRTC decoder, and both texture loaders over the PVR
// container.

#include <cstdint>
#include <vector>

#include "LowLevel/Core/ImageUtils_PVR.h"
#include "LowLevel/Graphics/GFXTexture.h"
#include "TextureFuzzSupport.h"

using namespace Mirovia::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process and forces the device's PVRTC and ETC1 capability flags on, so every
  // later input reaches the loaders with both formats reported as supported.
  static GFXDevice* device = [] {
    GFXDevice* started = TextureFuzzSupport::StartDevice(1024);
    if (started) started->GetCapabilities().pvrtc = started->GetCapabilities().etc1 = true;
    return started;
  }();
  if (size > FuzzSupport::kMaxInputSize) return 0;
  const uint32_t length = static_cast<uint32_t>(size);

  uint32_t width = 0, height = 0, bytesPerPixel = 0, levels = 0;
  uint8_t format = 0;
  // Decoding runs only when the header parses and the image has at most 2^20 pixels; the buffer
  // holds 4 bytes per pixel plus one spare, e.g. 1024x1024 gives 4194305 bytes.
  if (ImageUtils::ParsePVRHeader(data, length, width, height, bytesPerPixel, format, levels) &&
      uint64_t{width} * height <= (1u << 20)) {
    std::vector<uint8_t> pixels(size_t{width} * height * 4 + 1);
    ImageUtils::DecodePVR(data, length, width, height, pixels.data());
  }

  // Both loaders below read these same bytes, whatever path they are given.
  FuzzSupport::ServedFile input(data, size);
  if (device) {
    GFXTexture* texture = GFXTexture::Allocate();
    if (texture) {
      texture->LoadPVR(String("FuzzInput/input.pvr"));
      // Unloads the texture so LoadETC starts from an unloaded texture.
      texture->Unload();
      texture->LoadETC(String("FuzzInput/input.etc"));
      texture->Release();
    }
  }
  return 0;
}

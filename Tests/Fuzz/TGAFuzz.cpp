// TGA files from arbitrary bytes: the in-memory reader, a round trip of what
// it decodes through the encoder (both encodings must decode to the same
// pixels), and the texture loader.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "LowLevel/Core/ImageUtils_TGA.h"
#include "LowLevel/Graphics/GFXTexture.h"
#include "TextureFuzzSupport.h"

using namespace Mirovia::EngineCore;

namespace {

void RoundTrip(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t bpp) {
  for (bool runLength : {false, true}) {
    uint32_t size = ImageUtils::GetTGAEncodedSizeBound(width, height, bpp, runLength);
    std::vector<uint8_t> file(size);
    if (!ImageUtils::EncodeTGA(width, height, bpp, pixels.data(), file.data(), size, runLength, false)) abort();
    std::vector<uint8_t> back(pixels.size());
    if (!ImageUtils::DecodeTGA(file.data(), size, width, height, back.data())) abort();
    if (back != pixels) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small maximum keeps resampled targets small.
  static GFXDevice* device = TextureFuzzSupport::StartDevice(256);
  if (size > FuzzSupport::kMaxInputSize) return 0;
  const uint32_t length = static_cast<uint32_t>(size);

  uint32_t width = 0, height = 0, bpp = 0;
  if (ImageUtils::ParseTGAHeader(data, length, width, height, bpp) && width && height &&
      uint64_t{width} * height * bpp <= (1u << 22)) {
    std::vector<uint8_t> pixels(size_t{width} * height * bpp);
    if (ImageUtils::DecodeTGA(data, length, width, height, pixels.data())) RoundTrip(pixels, width, height, bpp);
  }

  if (!device) return 0;
  GFXTexture* texture = GFXTexture::Allocate();
  if (!texture) return 0;
  {
    FuzzSupport::ServedFile input(data, size);
    texture->LoadTGA(String("FuzzInput/input.tga"));
  }
  texture->Release();
  return 0;
}

// DDS and DDZ files from arbitrary bytes: the in-memory header reader and
// decoder, the DXT block decoders, and both texture loaders (with and
// without S3TC on the device, so that Create's decoding runs too).

#include <cstdint>
#include <vector>

#include "LowLevel/Core/ImageUtils_DXT.h"
#include "LowLevel/Graphics/GFXPixelFormat.h"
#include "LowLevel/Graphics/GFXTexture.h"
#include "TextureFuzzSupport.h"

using namespace Mirovia::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GFXDevice* device = TextureFuzzSupport::StartDevice(4096);
  if (size > FuzzSupport::kMaxInputSize) return 0;
  const uint32_t length = static_cast<uint32_t>(size);

  // In memory.
  uint32_t width = 0, height = 0, bpp = 0, levels = 0;
  uint8_t format = 0;
  if (ImageUtils::ParseDDSHeader(data, length, width, height, bpp, format, levels) &&
      uint64_t{width} * height * bpp <= (1u << 24)) {
    std::vector<uint8_t> pixels(size_t{width} * height * bpp + 1);
    ImageUtils::DecodeDDS(data, length, pixels.data());
  }
  // The blocks decoders on the raw bytes, sized from the first bytes.
  if (size >= 2) {
    const uint32_t w = data[0] % 37, h = data[1] % 37;
    std::vector<uint8_t> out(size_t{w} * h * 4);
    ImageUtils::DecodeDXT1(w, h, data + 2, length - 2, out.data(), kGFXPixelFormatBGR);
    ImageUtils::DecodeDXT3(w, h, data + 2, length - 2, out.data(), kGFXPixelFormatARGB);
    ImageUtils::DecodeDXT5(w, h, data + 2, length - 2, out.data(), kGFXPixelFormatRGBA);
  }

  // The loaders read the bytes as a file, once as DDS and once as DDZ (the
  // magic is patched so that both get past it).
  if (!device) return 0;
  device->GetCapabilities().s3tc = size > 0 && (data[size - 1] & 1);
  GFXTexture* texture = GFXTexture::Allocate();
  if (!texture) return 0;
  const String path("FuzzInput/input.dds");
  {
    FuzzSupport::ServedFile input(data, size);
    texture->LoadDDS(path);
  }
  texture->Unload();
  std::vector<uint8_t> ddz(data, data + size);
  if (size >= 4 && ddz[2] == 'S') ddz[2] = 'Z';
  {
    FuzzSupport::ServedFile input(ddz.data(), ddz.size());
    texture->LoadDDZ(path);
  }
  texture->Release();
  return 0;
}

// TGA files from arbitrary bytes: the in-memory reader, a round trip of what
// it decodes through the encoder (both encodings must decode to the same
// pixels), and the texture loader.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils_TGA.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

using namespace Mirovia::EngineCore;

namespace {

// The loaders open the input through the file read hook, so nothing goes
// through the disk.
const uint8_t* gInput = nullptr;
uint32_t gInputSize = 0;
constexpr const char* kInputPath = "FuzzInput/input.tga";

bool ServeInput(String& path, Buffer& buffer, float& progress, uint32_t&, uint32_t& sourceSize, void*) {
  if (path != kInputPath) return false;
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
  // Keeps resampled targets small.
  device->GetCapabilities().maxTextureSize = 256;
  File::SetReadHook(&ServeInput, nullptr);
  std::atexit([] {
    File::SetReadHook(nullptr, nullptr);
    Kernel::GetInstance()->Shutdown();
  });
  return device;
}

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
  static GFXDevice* device = Setup();
  if (size > (1u << 20)) return 0;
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
  gInput = data;
  gInputSize = length;
  texture->LoadTGA(String(kInputPath));
  gInput = nullptr;
  gInputSize = 0;
  texture->Release();
  return 0;
}

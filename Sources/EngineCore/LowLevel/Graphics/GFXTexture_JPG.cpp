// JPEG textures: decoded on a worker thread, made into a texture when the
// resource factory next polls them.

#include <cstring>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils_JPG.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

bool GFXTexture::LoadJPG(const String& path) {
  if (path.GetCharacterCount() == 0) return false;
  // A decode still pending from an earlier load is finished first.
  if (GetDecodeJob()) Unload();
  File file;
  if (!file.OpenForReading(path, true)) return false;
  const uint32_t size = file.GetSize();
  if (size == 0) {
    file.Close();
    return false;
  }
  ImageUtils::JPGDecompressor* job = ImageUtils::JPGDecompressor::Create();
  uint8_t* compressed = job ? job->AllocateCompressedData(size) : nullptr;
  if (!compressed) {
    ImageUtils::JPGDecompressor::Destroy(job);
    file.Close();
    return false;
  }
  std::memcpy(compressed, file.GetData(), size);
  file.Close();

  // Another image stored under the extension (a PNG, say) is not ours.
  if (compressed[0] != 0xFF && compressed[0] != 0xD8) {
    ImageUtils::JPGDecompressor::Destroy(job);
    return false;
  }
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  if (!ImageUtils::ReadJPEGSize(compressed, size, imageWidth, imageHeight)) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" is not a colour JPEG image", path.GetBuffer());
    ImageUtils::JPGDecompressor::Destroy(job);
    return false;
  }
  // The device wants powers of two: the worker resamples to them. Sizes
  // the device could never take are refused before any memory is spent.
  const uint32_t width = RoundUpToPowerOfTwo(imageWidth);
  const uint32_t height = RoundUpToPowerOfTwo(imageHeight);
  const GFXDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
  const uint32_t limit = device ? device->GetCapabilities().maxTextureSize : 0;
  if (width > limit || height > limit) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" is too large for a texture (%ux%u)", path.GetBuffer(), imageWidth,
                  imageHeight);
    ImageUtils::JPGDecompressor::Destroy(job);
    return false;
  }
  if (!job->AllocatePixels(width, height)) {
    ImageUtils::JPGDecompressor::Destroy(job);
    return false;
  }

  SetDecodeJob(job);
  if (job->Start()) {
    if (ResourceFactory* factory = GetFactory()) {
      factory->AddLoadingResource(this);
    }
    return true;
  }
  // No thread: decode here and now.
  job->Run();
  return FinishBackgroundLoading() && GetFormat() != kGFXPixelFormatNone;
}

}  // namespace EngineCore
}  // namespace Mirovia

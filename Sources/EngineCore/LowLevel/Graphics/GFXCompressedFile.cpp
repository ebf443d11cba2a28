/*
 * Decides how many mipmap levels a texture file really holds, and uses that to load PVR
 * containers. ClampLevels first bounds the declared count by the chain the larger side allows.
 * FitLevels then trims the count to the levels whose bytes are present. LoadPVRContainer runs
 * these steps in order: it reads the file, checks the header, looks up the format, applies both
 * trims and then creates the texture.
 */
#include "LowLevel/Graphics/GFXCompressedFile.h"

#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils_PVR.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

uint32_t GFXCompressedFile::ClampLevels(uint32_t declared, uint32_t width, uint32_t height) {
  // The chain counts the halvings of the larger side down to 1, plus one; e.g. 256x64 halves 8
  // times, so the chain is 9.
  uint32_t side = width > height ? width : height;
  uint32_t chain = 1;
  while (side > 1) {
    side >>= 1;
    ++chain;
  }
  // A declared count of 0 still yields one level.
  if (declared < 1) return 1;
  return declared < chain ? declared : chain;
}

bool GFXCompressedFile::FitLevels(const String& path, GFXPixelFormat format, uint32_t width, uint32_t height,
                                  uint32_t declared, uint32_t available, uint32_t& outLevels, uint32_t& outSize) {
  outLevels = GFXTexture::GetLevelsInData(format, width, height, declared, available);
  // The size is asked for only when at least one level fits.
  outSize = outLevels ? GFXTexture::GetChainDataSize(format, width, height, outLevels) : 0;
  if (outLevels == 0 || outSize == 0) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" is too short for its %ux%u image", path.GetBuffer(), width, height);
    // Both outputs are zeroed on refusal so the caller never sees a partial answer.
    outLevels = 0;
    outSize = 0;
    return false;
  }
  // Missing levels are only a warning; the texture is still made from the levels that are present.
  if (outLevels < declared) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" holds %u of its %u mipmap levels", path.GetBuffer(), outLevels,
                  declared);
  }
  return true;
}

bool GFXCompressedFile::LoadPVRContainer(GFXTexture& texture, const String& path,
                                         GFXPixelFormat (*formatOf)(const ImageUtils::PVRContainer&),
                                         const char* badFileMessage, const char* badFormatMessage) {
  File file;
  if (path.IsEmpty() || !file.OpenForReading(path, true)) return false;
  ImageUtils::PVRContainer pvr;
  // Shorter than a header and a byte: not a PVR file at all.
  if (file.GetSize() <= ImageUtils::kPVRHeaderSize ||
      !ImageUtils::ReadPVRContainer(file.GetData(), file.GetSize(), pvr)) {
    return false;
  }
  if (!pvr.version3 && !pvr.legacyTag) {
    Log::WarningF(kLogLoadSave, badFileMessage, path.GetBuffer());
    return false;
  }
  const GFXPixelFormat format = formatOf(pvr);
  if (format == kGFXPixelFormatNone) {
    Log::WarningF(kLogLoadSave, badFormatMessage, path.GetBuffer());
    return false;
  }
  uint32_t levels = 0;
  uint32_t size = 0;
  // Clamping before fitting means a declared count larger than the chain never asks for levels
  // smaller than 1x1.
  if (!FitLevels(path, format, pvr.width, pvr.height, ClampLevels(pvr.levels, pvr.width, pvr.height), pvr.dataSize,
                 levels, size)) {
    return false;
  }
  // The file stays in memory until the device has its copy.
  return texture.Create(format, GFXTexture::kUsageStatic, 1, pvr.width, pvr.height, 1, file.GetData() + pvr.dataOffset,
                        levels, 0);
}

}  // namespace EngineCore
}  // namespace Mirovia

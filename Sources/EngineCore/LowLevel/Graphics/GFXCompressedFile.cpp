#include "LowLevel/Graphics/GFXCompressedFile.h"

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

uint32_t GFXCompressedFile::ClampLevels(uint32_t declared, uint32_t width, uint32_t height) {
  uint32_t side = width > height ? width : height;
  uint32_t chain = 1;
  while (side > 1) {
    side >>= 1;
    ++chain;
  }
  if (declared < 1) return 1;
  return declared < chain ? declared : chain;
}

bool GFXCompressedFile::FitLevels(const String& path, GFXPixelFormat format, uint32_t width, uint32_t height,
                                  uint32_t declared, uint32_t available, uint32_t& outLevels, uint32_t& outSize) {
  outLevels = GFXTexture::GetLevelsInData(format, width, height, declared, available);
  outSize = outLevels ? GFXTexture::GetChainDataSize(format, width, height, outLevels) : 0;
  if (outLevels == 0 || outSize == 0) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" is too short for its %ux%u image", path.GetBuffer(), width,
                  height);
    outLevels = 0;
    outSize = 0;
    return false;
  }
  if (outLevels < declared) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" holds %u of its %u mipmap levels", path.GetBuffer(), outLevels,
                  declared);
  }
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia

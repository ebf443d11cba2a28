// ETC texture files: ETC1 in the PVR container (version 3 or legacy).

#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils_PVR.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXCompressedFile.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

bool GFXTexture::LoadETC(const String& path) {
  const GFXDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
  if (!device || !device->GetCapabilities().etc1) return false;
  if (path.GetCharacterCount() == 0) return false;
  File file;
  if (!file.OpenForReading(path, true)) return false;
  ImageUtils::PVRContainer pvr;
  if (file.GetSize() < ImageUtils::kPVRHeaderSize + 1 ||
      !ImageUtils::ReadPVRContainer(file.GetData(), file.GetSize(), pvr)) {
    file.Close();
    return false;
  }

  bool etc1 = false;
  if (pvr.version3) {
    etc1 = pvr.pixelFormat == ImageUtils::kPVRFormatETC1;
  } else {
    if (!pvr.legacyTag) {
      Log::WarningF(kLogLoadSave, "The file \"%s\" doesn't appear to be a valid .etc file !", path.GetBuffer());
      file.Close();
      return false;
    }
    etc1 = pvr.pixelFormat == ImageUtils::kPVRLegacyETC1;
  }
  if (!etc1) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" doesn't appear to be compressed using ETC1 !", path.GetBuffer());
    file.Close();
    return false;
  }

  const uint32_t declared = GFXCompressedFile::ClampLevels(pvr.levels, pvr.width, pvr.height);
  uint32_t levels = 0;
  uint32_t dataSize = 0;
  if (!GFXCompressedFile::FitLevels(path, kGFXPixelFormatETC1, pvr.width, pvr.height, declared, pvr.dataSize,
                                    levels, dataSize)) {
    file.Close();
    return false;
  }
  const bool created = Create(kGFXPixelFormatETC1, kUsageStatic, 1, pvr.width, pvr.height, 1,
                              file.GetData() + pvr.dataOffset, levels, 0);
  file.Close();
  return created;
}

}  // namespace EngineCore
}  // namespace Mirovia

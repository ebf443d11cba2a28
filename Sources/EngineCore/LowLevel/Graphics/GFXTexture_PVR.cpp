// PVR texture files: PVRTC 2 and 4 bpp in the version 3 or legacy header.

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

namespace {

// Files shorter than a header and one byte are not PVR files at all.
constexpr uint32_t kMinimumFileSize = ImageUtils::kPVRHeaderSize + 1;

GFXPixelFormat FormatOfVersion3(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case ImageUtils::kPVRFormatPVRTC2RGB: return kGFXPixelFormatPVRTC_RGB2;
    case ImageUtils::kPVRFormatPVRTC2RGBA: return kGFXPixelFormatPVRTC_RGBA2;
    case ImageUtils::kPVRFormatPVRTC4RGB: return kGFXPixelFormatPVRTC_RGB4;
    case ImageUtils::kPVRFormatPVRTC4RGBA: return kGFXPixelFormatPVRTC_RGBA4;
    default: return kGFXPixelFormatNone;
  }
}

GFXPixelFormat FormatOfLegacy(uint32_t pixelType, bool alpha) {
  switch (pixelType) {
    case ImageUtils::kPVRLegacyPVRTC2:
    case ImageUtils::kPVRLegacyPVRTC2b:
      return alpha ? kGFXPixelFormatPVRTC_RGBA2 : kGFXPixelFormatPVRTC_RGB2;
    case ImageUtils::kPVRLegacyPVRTC4:
    case ImageUtils::kPVRLegacyPVRTC4b:
      return alpha ? kGFXPixelFormatPVRTC_RGBA4 : kGFXPixelFormatPVRTC_RGB4;
    default:
      return kGFXPixelFormatNone;
  }
}

}  // namespace

bool GFXTexture::LoadPVR(const String& path) {
  const GFXDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
  if (!device || !device->GetCapabilities().pvrtc) return false;
  if (path.GetCharacterCount() == 0) return false;
  File file;
  if (!file.OpenForReading(path, true)) return false;
  ImageUtils::PVRContainer pvr;
  if (file.GetSize() < kMinimumFileSize || !ImageUtils::ReadPVRContainer(file.GetData(), file.GetSize(), pvr)) {
    file.Close();
    return false;
  }

  GFXPixelFormat format = kGFXPixelFormatNone;
  if (pvr.version3) {
    format = FormatOfVersion3(pvr.pixelFormat);
  } else {
    if (!pvr.legacyTag) {
      Log::WarningF(kLogLoadSave, "The file \"%s\" doesn't appear to be a valid .pvr file !", path.GetBuffer());
      file.Close();
      return false;
    }
    format = FormatOfLegacy(pvr.pixelFormat, pvr.alphaMask != 0);
  }
  if (format == kGFXPixelFormatNone) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !",
                  path.GetBuffer());
    file.Close();
    return false;
  }

  const uint32_t declared = GFXCompressedFile::ClampLevels(pvr.levels, pvr.width, pvr.height);
  uint32_t levels = 0;
  uint32_t dataSize = 0;
  if (!GFXCompressedFile::FitLevels(path, format, pvr.width, pvr.height, declared, pvr.dataSize, levels,
                                    dataSize)) {
    file.Close();
    return false;
  }
  // The file stays in memory until the device has its copy.
  const bool created = Create(format, kUsageStatic, 1, pvr.width, pvr.height, 1, file.GetData() + pvr.dataOffset,
                              levels, 0);
  file.Close();
  return created;
}

}  // namespace EngineCore
}  // namespace Mirovia

// PVR texture files: PVRTC 2 and 4 bpp in the version 3 or legacy header.

#include "LowLevel/Core/ImageUtils_PVR.h"
#include "LowLevel/Graphics/GFXCompressedFile.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Maps a PVR header to a PVRTC format of the engine, or kGFXPixelFormatNone for anything else.
GFXPixelFormat FormatOf(const ImageUtils::PVRContainer& pvr) {
  const bool alpha = pvr.alphaMask != 0;
  // A version 3 header names the colour and alpha variants by code, so the alpha mask is not
  // consulted here.
  if (pvr.version3) {
    switch (pvr.pixelFormat) {
      case ImageUtils::kPVRFormatPVRTC2RGB: return kGFXPixelFormatPVRTC_RGB2;
      case ImageUtils::kPVRFormatPVRTC2RGBA: return kGFXPixelFormatPVRTC_RGBA2;
      case ImageUtils::kPVRFormatPVRTC4RGB: return kGFXPixelFormatPVRTC_RGB4;
      case ImageUtils::kPVRFormatPVRTC4RGBA: return kGFXPixelFormatPVRTC_RGBA4;
      default: return kGFXPixelFormatNone;
    }
  }
  // In a legacy header two codes map alike for each bit rate, and the nonzero alpha mask alone
  // picks RGBA: kPVRLegacyPVRTC4 with mask 0 gives PVRTC_RGB4.
  switch (pvr.pixelFormat) {
    case ImageUtils::kPVRLegacyPVRTC2:
    case ImageUtils::kPVRLegacyPVRTC2b: return alpha ? kGFXPixelFormatPVRTC_RGBA2 : kGFXPixelFormatPVRTC_RGB2;
    case ImageUtils::kPVRLegacyPVRTC4:
    case ImageUtils::kPVRLegacyPVRTC4b: return alpha ? kGFXPixelFormatPVRTC_RGBA4 : kGFXPixelFormatPVRTC_RGB4;
    default: return kGFXPixelFormatNone;
  }
}

}  // namespace

bool GFXTexture::LoadPVR(const String& path) {
  const GFXDevice* device = GetDevice();
  // A device without PVRTC support refuses the file before it is opened.
  if (!device || !device->GetCapabilities().pvrtc) return false;
  return GFXCompressedFile::LoadPVRContainer(
      *this, path, FormatOf, "The file \"%s\" doesn't appear to be a valid .pvr file !",
      "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !");
}

}  // namespace EngineCore
}  // namespace Mirovia

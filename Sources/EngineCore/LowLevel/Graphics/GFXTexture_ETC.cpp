// ETC texture files: ETC1 in the PVR container (version 3 or legacy).

#include "LowLevel/Core/ImageUtils_PVR.h"
#include "LowLevel/Graphics/GFXCompressedFile.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Maps a PVR header to the engine format: the version 3 header and the legacy header use different
// codes for ETC1, so the code compared against follows pvr.version3; any other format gives
// kGFXPixelFormatNone.
GFXPixelFormat FormatOf(const ImageUtils::PVRContainer& pvr) {
  const uint32_t etc1 = pvr.version3 ? ImageUtils::kPVRFormatETC1 : ImageUtils::kPVRLegacyETC1;
  return pvr.pixelFormat == etc1 ? kGFXPixelFormatETC1 : kGFXPixelFormatNone;
}

}  // namespace

bool GFXTexture::LoadETC(const String& path) {
  const GFXDevice* device = GetDevice();
  // No device, or one without ETC1 support, refuses the file before it is read.
  if (!device || !device->GetCapabilities().etc1) return false;
  return GFXCompressedFile::LoadPVRContainer(*this, path, FormatOf,
                                             "The file \"%s\" doesn't appear to be a valid .etc file !",
                                             "The file \"%s\" doesn't appear to be compressed using ETC1 !");
}

}  // namespace EngineCore
}  // namespace Mirovia

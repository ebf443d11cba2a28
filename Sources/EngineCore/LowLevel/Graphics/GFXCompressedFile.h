#pragma once

#include <cstdint>

#include "LowLevel/Graphics/GFXPixelFormat.h"

namespace Mirovia {
namespace EngineCore {

class GFXTexture;
class String;

namespace ImageUtils {
struct PVRContainer;
}  // namespace ImageUtils

// What the loaders of texture files that store their levels one after the
// other (DDS, DDZ, PVR, ETC, ATC) share: deciding how many of the levels a
// file declares it really holds, so that no level is handed to the device
// beyond the bytes that were read.
class GFXCompressedFile {
 public:
  // The declared count bounded to 1 .. the chain of the larger side.
  static uint32_t ClampLevels(uint32_t declared, uint32_t width, uint32_t height);

  // Levels of the format whose exact sizes fit in `available` bytes, at
  // most `declared`. Logs a warning (category 3, with the path) when some
  // are missing, and refuses (false) when not even level 0 is there.
  // outSize: bytes of the levels kept.
  static bool FitLevels(const String& path, GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t declared,
                        uint32_t available, uint32_t& outLevels, uint32_t& outSize);

  // The loaders of the PVR container (PVR, ETC): reads the file, takes the
  // texture format from `formatOf` (none: refused) and creates the texture
  // (usage 0, flags 1) from the levels present (FitLevels). A missing or short
  // file is refused silently; a legacy header without its tag logs
  // badFileMessage, a format of none badFormatMessage (warnings, category 3,
  // with the path).
  static bool LoadPVRContainer(GFXTexture& texture, const String& path,
                               GFXPixelFormat (*formatOf)(const ImageUtils::PVRContainer&), const char* badFileMessage,
                               const char* badFormatMessage);
};

}  // namespace EngineCore
}  // namespace Mirovia

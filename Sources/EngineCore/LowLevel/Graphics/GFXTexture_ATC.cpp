// ATC texture files: a KTX 1.1 header, then each level as a 32-bit image
// size followed by its blocks.

#include <cstring>

#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXCompressedFile.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr uint32_t kHeaderSize = 64;
constexpr uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kInternalFormatATCRGB = 0x8C92;
constexpr uint32_t kInternalFormatATCRGBA = 0x8C93;

}  // namespace

bool GFXTexture::LoadATC(const String& path) {
  const GFXDevice* device = GetDevice();
  if (!device || !device->GetCapabilities().atc) return false;
  File file;
  if (path.IsEmpty() || !file.OpenForReading(path, true)) return false;
  const uint8_t* data = file.GetData();
  const uint32_t size = file.GetSize();
  if (size <= kHeaderSize) return false;
  if (std::memcmp(data, kIdentifier, sizeof(kIdentifier)) != 0) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" doesn't appear to be a valid .atc file !", path.GetBuffer());
    return false;
  }
  const uint32_t internalFormat = ByteOrder::ReadUInt32LE(data + 28);
  GFXPixelFormat format = kGFXPixelFormatNone;
  if (internalFormat == kInternalFormatATCRGB) format = kGFXPixelFormatATC_RGB;
  if (internalFormat == kInternalFormatATCRGBA) format = kGFXPixelFormatATC_RGBA;
  if (format == kGFXPixelFormatNone) {
    Log::WarningF(kLogLoadSave, "The file \"%s\" doesn't appear to be compressed using ATC !", path.GetBuffer());
    return false;
  }
  const uint32_t width = ByteOrder::ReadUInt32LE(data + 36);
  const uint32_t height = ByteOrder::ReadUInt32LE(data + 40);
  const uint32_t declared = GFXCompressedFile::ClampLevels(ByteOrder::ReadUInt32LE(data + 56), width, height);

  // Walk the levels: each must carry exactly the blocks of its size and be
  // wholly in the file; the chain ends at the first that does not.
  struct StoredLevel {
    uint32_t offset;
    uint32_t size;
  };
  StoredLevel stored[33] = {};  // a 32-bit side has at most 33 levels
  uint32_t present = 0;
  uint32_t available = 0;  // never more than the file holds
  uint32_t position = kHeaderSize;
  uint32_t levelWidth = width;
  uint32_t levelHeight = height;
  for (; present < declared; ++present) {
    const uint32_t expected = GetLevelDataSize(format, levelWidth, levelHeight);
    if (expected == 0 || size - position < 4) break;
    if (ByteOrder::ReadUInt32LE(data + position) != expected || size - position - 4 < expected) break;
    stored[present] = {position + 4, expected};
    available += expected;
    position += 4 + expected;
    levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
    levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
  }
  uint32_t levels = 0;
  uint32_t dataSize = 0;
  if (!GFXCompressedFile::FitLevels(path, format, width, height, declared, available, levels, dataSize)) {
    return false;
  }

  // The levels packed one after the other, without their size fields.
  uint8_t* buffer = AllocatePixelData(dataSize, __FILE__, __LINE__);
  if (buffer) {
    uint8_t* next = buffer;
    for (uint32_t level = 0; level < levels; ++level) {
      std::memcpy(next, data + stored[level].offset, stored[level].size);
      next += stored[level].size;
    }
  }
  file.Close();
  const bool created = Create(format, kUsageStatic, 1, width, height, 1, buffer, levels, 0);
  FreePixelData(buffer);
  return created;
}

}  // namespace EngineCore
}  // namespace Mirovia

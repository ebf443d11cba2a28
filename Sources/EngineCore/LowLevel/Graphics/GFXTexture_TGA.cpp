// TGA texture files.

#include <cstring>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/ImageUtils_TGA.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr char kFooterSignature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                       'N', '-', 'X', 'F', 'I', 'L', 'E', '.', '\0'};
constexpr uint32_t kSliceBlockSize = 7;  // "QVXX", a 0 byte, a u16 slice count

// The slice count of the engine's block in the TGA 2.0 developer area; 1
// when the file has no such block (or a count of 0).
uint32_t ReadSliceCount(const uint8_t* file, uint32_t size, uint32_t pixelStart) {
  if (size < pixelStart || size - pixelStart < sizeof(kFooterSignature)) return 1;
  if (size < ImageUtils::kTGAFooterSize) return 1;
  if (std::memcmp(file + size - sizeof(kFooterSignature), kFooterSignature, sizeof(kFooterSignature)) != 0) {
    return 1;
  }
  const uint32_t offset = ByteOrder::ReadUInt32LE(file + size - ImageUtils::kTGAFooterSize + 4);
  if (offset <= pixelStart || offset >= size || size - offset < kSliceBlockSize) return 1;
  if (std::memcmp(file + offset, "QVXX", 4) != 0 || file[offset + 4] != 0) return 1;
  const uint32_t slices = ByteOrder::ReadUInt16LE(file + offset + 5);
  return slices ? slices : 1;
}

// Fewest bytes of pixel data that can describe the image: every pixel for
// raw data; for run-length data one packet (a byte and a pixel) per 128
// pixels. Checked before the buffers are allocated, so a tiny file cannot
// claim a huge picture.
uint64_t MinimumPixelDataSize(uint8_t imageType, uint32_t width, uint32_t height, uint32_t bpp) {
  const uint64_t pixels = uint64_t{width} * height;
  if (imageType == 2) return pixels * bpp;
  return (pixels + 127) / 128 * (1 + bpp);
}

}  // namespace

bool GFXTexture::DecodeTGAPixels(uint8_t* destination, const uint8_t* data, uint32_t dataSize,
                                 const TGAHeader& header) {
  return ImageUtils::DecodeTGAPixelData(header, data, dataSize, destination);
}

bool GFXTexture::LoadTGA(const String& path) {
  if (path.IsEmpty()) return false;
  File file;
  uint32_t size = 0;
  if (!file.OpenForReading(path, true)) {
    // The engine's files refuse an empty file: it is too short all the same,
    // while a missing one stays silent for the next loader.
    if (FileUtils::GetFileSize(path, size) && size == 0) {
      Log::WarningF(kLogLoadSave, "Invalid size image file : '%s'", path.GetBuffer());
    }
    return false;
  }
  const uint8_t* bytes = file.GetData();
  size = file.GetSize();
  if (size <= 17) {
    Log::WarningF(kLogLoadSave, "Invalid size image file : '%s'", path.GetBuffer());
    return false;
  }
  TGAHeader header;
  ImageUtils::ReadTGAHeader(bytes, size, header);

  if (header.imageType != 2 && header.imageType != 10) {
    Log::WarningF(kLogLoadSave, "Unknown TGA image format (%d) : '%s'", header.imageType, path.GetBuffer());
    return false;
  }
  if (header.colorMapType != 0 || (header.pixelDepth != 24 && header.pixelDepth != 32)) {
    Log::WarningF(kLogLoadSave, "Unknown TGA image format (%d/%d) : '%s'", header.colorMapType, header.pixelDepth,
                  path.GetBuffer());
    return false;
  }
  const uint32_t pixelStart = ImageUtils::kTGAHeaderSize + header.idLength;
  // An empty image, an ID running past the end or too little pixel data.
  const uint32_t bpp = header.pixelDepth == 32 ? 4 : 3;
  if (pixelStart > size || header.width == 0 || header.height == 0 ||
      size - pixelStart < MinimumPixelDataSize(header.imageType, header.width, header.height, bpp)) {
    Log::WarningF(kLogLoadSave, "Invalid size image file : '%s'", path.GetBuffer());
    return false;
  }
  if (header.xOrigin != 0 || header.yOrigin != 0) {
    Log::WarningF(kLogLoadSave, "TGA internal offset not supported, image wil be incorrect : '%s'", path.GetBuffer());
  }

  uint32_t targetWidth = RoundUpToPowerOfTwo(header.width);
  uint32_t targetHeight = RoundUpToPowerOfTwo(header.height);
  const Kernel* kernel = Kernel::GetInstance();
  const GFXDevice* device = kernel ? kernel->GetGraphicsDevice() : nullptr;
  if (device) {
    const uint32_t limit = device->GetCapabilities().maxTextureSize;
    while (limit && targetWidth > limit && targetWidth > 1) targetWidth >>= 1;
    while (limit && targetHeight > limit && targetHeight > 1) targetHeight >>= 1;
  }

  uint32_t targetSize = 0;
  uint32_t storedSize = 0;
  if (!Memory::ComputeBlockSize(uint64_t{targetWidth} * targetHeight, bpp, 0, targetSize) ||
      !Memory::ComputeBlockSize(uint64_t{header.width} * header.height, bpp, 0, storedSize)) {
    return false;
  }
  uint8_t* target = AllocatePixelData(targetSize, __FILE__, __LINE__);
  if (!target) return false;
  const uint8_t* pixelData = bytes + pixelStart;
  const uint32_t pixelDataSize = size - pixelStart;
  bool decoded;
  if (targetWidth == header.width && targetHeight == header.height) {
    decoded = DecodeTGAPixels(target, pixelData, pixelDataSize, header);
  } else {
    Log::WarningF(kLogLoadSave, "Resizing texture '%s' from %dx%d to %dx%d", path.GetBuffer(), header.width,
                  header.height, targetWidth, targetHeight);
    uint8_t* stored = AllocatePixelData(storedSize, __FILE__, __LINE__);
    if (!stored) {
      FreePixelData(target);
      return false;
    }
    decoded = DecodeTGAPixels(stored, pixelData, pixelDataSize, header);
    if (decoded) ImageUtils::Resize(header.width, header.height, bpp, stored, targetWidth, targetHeight, target);
    FreePixelData(stored);
  }
  if (!decoded) {
    // The pixel data ends before the image does.
    Log::WarningF(kLogLoadSave, "Invalid size image file : '%s'", path.GetBuffer());
    FreePixelData(target);
    return false;
  }
  const uint32_t slices = ReadSliceCount(bytes, size, pixelStart);
  file.Close();
  const bool created = Create(bpp == 4 ? kGFXPixelFormatRGBA : kGFXPixelFormatRGB, kUsageStatic, kFlagCompressOnUpload,
                              targetWidth, targetHeight / slices, slices, target, 0, 0);
  FreePixelData(target);
  return created;
}

}  // namespace EngineCore
}  // namespace Mirovia

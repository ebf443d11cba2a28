// DDS and DDZ texture files.

#include <zlib.h>

#include <cstring>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils_DXT.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXCompressedFile.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

namespace {

using ImageUtils::kDDSMagic;
using ImageUtils::kDDZMagic;
constexpr uint32_t kAlphaMaskA1R5G5B5 = 0x8000;
// zlib never expands more than about 1032 to 1: a stream of n bytes cannot
// fill more than this, whatever the header claims.
constexpr uint64_t kZLibMaximumRatio = 1032;
// Back-end kind that takes A4R4G4B4 as stored.
constexpr uint8_t kDriverKindNativeA4R4G4B4 = 4;

struct DDSHeaderInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 1;
  uint8_t kind = 0;
};

// The image kind of the 128-byte header (magic included); 0 when refused.
uint8_t ClassifyPixelFormat(const uint8_t* header) {
  const uint32_t flags = ByteOrder::ReadUInt32LE(header + 80);
  const uint32_t fourCC = ByteOrder::ReadUInt32LE(header + 84);
  const uint32_t bitCount = ByteOrder::ReadUInt32LE(header + 88);
  const uint32_t alphaMask = ByteOrder::ReadUInt32LE(header + 104);
  if (flags & ImageUtils::kDDSPixelFlagRGB) {
    if (flags & ImageUtils::kDDSPixelFlagAlpha) {
      if (bitCount == 16 && alphaMask != kAlphaMaskA1R5G5B5) return GFXTexture::kImageKindA4R4G4B4;
      if (bitCount == 32) return GFXTexture::kImageKindBGRA;
      return 0;
    }
    if (bitCount == 24) return GFXTexture::kImageKindBGR;
    if (bitCount == 16) return GFXTexture::kImageKindR5G6B5;
    return 0;
  }
  if (flags & ImageUtils::kDDSPixelFlagFourCC) {
    if (fourCC == ImageUtils::kDDSFourCCDXT1) return GFXTexture::kImageKindDXT1;
    if (fourCC == ImageUtils::kDDSFourCCDXT3) return GFXTexture::kImageKindDXT3;
    if (fourCC == ImageUtils::kDDSFourCCDXT5) return GFXTexture::kImageKindDXT5;
  }
  return 0;
}

GFXPixelFormat FormatOfKind(uint8_t kind) {
  switch (kind) {
    case GFXTexture::kImageKindDXT1: return kGFXPixelFormatDXT1;
    case GFXTexture::kImageKindDXT3: return kGFXPixelFormatDXT3;
    case GFXTexture::kImageKindDXT5: return kGFXPixelFormatDXT5;
    case GFXTexture::kImageKindBGR: return kGFXPixelFormatRGB;
    case GFXTexture::kImageKindBGRA: return kGFXPixelFormatRGBA;
    case GFXTexture::kImageKindR5G6B5: return kGFXPixelFormatR5G6B5;
    case GFXTexture::kImageKindA4R4G4B4: return kGFXPixelFormatR4G4B4A4;
    default: return kGFXPixelFormatNone;
  }
}

// Opens the file and reads its magic and header. Logs the refusals with the
// loader's messages; a missing or short file is refused silently.
bool OpenDDS(const String& path, File& file, uint32_t magic, const char* badMagicMessage, const char* badFormatMessage,
             DDSHeaderInfo& info) {
  if (path.IsEmpty() || !file.OpenForReading(path, true)) return false;
  const uint32_t size = file.GetSize();
  if (size < ImageUtils::kDDSMinimumFileSize) return false;
  // A file of 125 to 127 bytes reads as if the header's tail were zero.
  uint8_t header[ImageUtils::kDDSHeaderSize] = {};
  std::memcpy(header, file.GetData(), size < sizeof(header) ? size : sizeof(header));
  if (ByteOrder::ReadUInt32LE(header) != magic) {
    Log::WarningF(kLogLoadSave, badMagicMessage, path.GetBuffer());
    return false;
  }
  info.kind = ClassifyPixelFormat(header);
  if (info.kind == 0) {
    Log::WarningF(kLogLoadSave, badFormatMessage, path.GetBuffer());
    return false;
  }
  info.height = ByteOrder::ReadUInt32LE(header + 12);
  info.width = ByteOrder::ReadUInt32LE(header + 16);
  info.levels = GFXCompressedFile::ClampLevels(ByteOrder::ReadUInt32LE(header + 28), info.width, info.height);
  return true;
}

// The levels the file holds in `available` bytes (at most those declared);
// false, with the loader's warning, when not even level 0 is there.
bool FitLevels(const String& path, const DDSHeaderInfo& info, uint32_t available, uint32_t& levels,
               uint32_t& dataSize) {
  return GFXCompressedFile::FitLevels(path, FormatOfKind(info.kind), info.width, info.height, info.levels, available,
                                      levels, dataSize);
}

bool CreateFromLevels(GFXTexture& texture, const DDSHeaderInfo& info, uint8_t* data, uint32_t levels,
                      uint32_t dataSize) {
  GFXTexture::ImageDescription image;
  image.width = info.width;
  image.height = info.height;
  image.kind = info.kind;
  image.levels = static_cast<uint8_t>(levels);
  image.data = data;
  return texture.CreateFromImage(image, dataSize);
}

// Inflates one zlib stream into at most `capacity` bytes. A longer stream
// is cut at the capacity, but still inflated to its end (into a scratch
// buffer) so that corrupt data and a wrong checksum are caught; a truncated
// stream keeps what it produced. False for corrupt data.
bool InflateInto(const uint8_t* source, uint32_t sourceSize, uint8_t* destination, uint32_t capacity,
                 uint32_t& produced) {
  produced = 0;
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = sourceSize;
  stream.next_out = destination;
  stream.avail_out = capacity;
  uint8_t scratch[1024];
  bool discarding = false;
  bool ok = false;
  for (;;) {
    if (stream.avail_out == 0) {
      if (!discarding) produced = capacity;
      discarding = true;
      stream.next_out = scratch;
      stream.avail_out = sizeof(scratch);
    }
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END || result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0)) {
      // The end, or input exhausted (a truncated stream).
      ok = true;
      break;
    }
    if (result != Z_OK) break;
  }
  if (!discarding) produced = capacity - stream.avail_out;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

bool GFXTexture::CreateFromImage(const ImageDescription& image, uint32_t dataSize) {
  const GFXPixelFormat format = FormatOfKind(image.kind);
  if (format == kGFXPixelFormatNone) return false;
  uint8_t* data = image.data;
  if (data) {
    if (image.kind == kImageKindA4R4G4B4) {
      const Kernel* kernel = Kernel::GetInstance();
      const GFXDevice* device = kernel ? kernel->GetGraphicsDevice() : nullptr;
      if (!device || device->GetDriverKind() != kDriverKindNativeA4R4G4B4) {
        // Stored G<<4|B, A<<4|R; the device takes B<<4|A, R<<4|G.
        for (uint32_t i = 0; i + 1 < dataSize; i += 2) {
          const uint8_t gb = data[i];
          const uint8_t ar = data[i + 1];
          data[i] = static_cast<uint8_t>(((gb & 0x0F) << 4) | (ar >> 4));
          data[i + 1] = static_cast<uint8_t>(((ar & 0x0F) << 4) | (gb >> 4));
        }
      }
    } else if (image.kind == kImageKindBGRA || image.kind == kImageKindBGR) {
      const uint32_t bytes = image.kind == kImageKindBGRA ? 4 : 3;
      for (uint32_t i = 0; i + bytes <= dataSize; i += bytes) {
        const uint8_t blue = data[i];
        data[i] = data[i + 2];
        data[i + 2] = blue;
      }
    }
  }
  return Create(format, kUsageStatic, 0, image.width, image.height, 1, data, image.levels, 0);
}

bool GFXTexture::LoadDDS(const String& path) {
  File file;
  DDSHeaderInfo info;
  if (!OpenDDS(path, file, kDDSMagic, "The file \"%s\" doesn't appear to be a valid .dds file !",
               "The file \"%s\" doesn't appear to be R5G6B5, R8G8B8, A8R8G8B8, A4R4G4B4, DXT1, DXT3, or DXT5 !",
               info)) {
    return false;
  }
  if (info.width < 8 || info.height < 8) {
    Log::WarningF(kLogLoadSave,
                  "The file \"%s\" has a width and/or height smaller than 8, this may crash on some systems",
                  path.GetBuffer());
  }
  // Sizes come from the image itself, not from the header's pitch field.
  const uint32_t available =
      file.GetSize() > ImageUtils::kDDSHeaderSize ? file.GetSize() - ImageUtils::kDDSHeaderSize : 0;
  uint32_t levels = 0;
  uint32_t dataSize = 0;
  if (!FitLevels(path, info, available, levels, dataSize)) return false;
  uint8_t* data = AllocatePixelData(dataSize, __FILE__, __LINE__);
  if (!data) return false;
  std::memcpy(data, file.GetData() + ImageUtils::kDDSHeaderSize, dataSize);
  file.Close();
  const bool created = CreateFromLevels(*this, info, data, levels, dataSize);
  FreePixelData(data);
  return created;
}

bool GFXTexture::LoadDDZ(const String& path) {
  File file;
  DDSHeaderInfo info;
  if (!OpenDDS(path, file, kDDZMagic, "The file \"%s\" doesn't appear to be a valid .ddz file !",
               "The file \"%s\" doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !", info)) {
    return false;
  }
  const uint32_t compressedSize =
      file.GetSize() > ImageUtils::kDDSHeaderSize ? file.GetSize() - ImageUtils::kDDSHeaderSize : 0;
  // Room for what the stream could possibly hold, never more than declared.
  const uint64_t reachable = uint64_t{compressedSize} * kZLibMaximumRatio;
  const GFXPixelFormat format = FormatOfKind(info.kind);
  const uint32_t reachableLevels =
      GetLevelsInData(format, info.width, info.height, info.levels,
                      reachable > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(reachable));
  const uint32_t capacity = reachableLevels ? GetChainDataSize(format, info.width, info.height, reachableLevels) : 0;
  uint32_t levels = 0;
  uint32_t dataSize = 0;
  if (capacity == 0) return FitLevels(path, info, 0, levels, dataSize);  // logs the refusal
  uint8_t* data = AllocatePixelData(capacity, __FILE__, __LINE__);
  if (!data) return false;
  uint32_t produced = 0;
  if (!InflateInto(file.GetData() + ImageUtils::kDDSHeaderSize, compressedSize, data, capacity, produced)) {
    FreePixelData(data);
    return false;
  }
  file.Close();
  const bool created =
      FitLevels(path, info, produced, levels, dataSize) && CreateFromLevels(*this, info, data, levels, dataSize);
  FreePixelData(data);
  return created;
}

}  // namespace EngineCore
}  // namespace Mirovia

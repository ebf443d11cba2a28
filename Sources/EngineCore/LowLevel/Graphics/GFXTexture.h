#pragma once

#include <cstdint>

#include "LowLevel/Core/ImageUtils_TGA.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Graphics/GFXPixelFormat.h"

namespace Mirovia {
namespace EngineCore {

namespace ImageUtils {
class JPGDecompressor;
}  // namespace ImageUtils

class GFXDevice;

// The texture resource (type 1): pixels uploaded to the graphics device,
// loaded from the texture folder by trying the file formats in a fixed
// order, or made at run time by the creators below.
//
// Pixel data handed around by textures and their loaders lives in
// size-prefixed blocks (AllocatePixelData): a byte count in front of the
// data, so a block can be freed from its pointer alone.
class GFXTexture : public Resource {
 public:
  // Usage codes.
  enum Usage : uint8_t {
    kUsageStatic = 0,         // made from pixel data
    kUsageRenderTarget1 = 1,  // pixel maps: the caller's pixels are passed on
    kUsageRenderTarget = 2,   // colour and depth attachments, no pixel data
    kUsageRenderBuffer = 3,   // a depth render buffer instead of a texture
  };

  // Bits of the kind byte.
  enum Kind : uint8_t {
    kKindNonPowerOfTwo = 0x01,
    kKindVolume = 0x02,
  };

  // Flag bit 0: the device may compress uncompressed data on upload.
  static constexpr uint32_t kFlagCompressOnUpload = 0x01;

  // Image kinds of the DDS and DDZ readers (CreateFromImage).
  enum ImageKind : uint8_t {
    kImageKindDXT1 = 1,
    kImageKindDXT3 = 3,
    kImageKindDXT5 = 5,
    kImageKindBGR = 6,   // B, G, R bytes
    kImageKindBGRA = 7,  // B, G, R, A bytes
    kImageKindR5G6B5 = 8,
    kImageKindA4R4G4B4 = 9,  // first byte G << 4 | B, second A << 4 | R
  };

  // What the DDS and DDZ loaders hand to CreateFromImage. The data is
  // reordered in place.
  struct ImageDescription {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t kind = 0;
    uint8_t levels = 1;
    uint8_t* data = nullptr;
  };

  // The 18-byte TGA header, fields as stored.
  using TGAHeader = ImageUtils::TGAHeader;

  GFXTexture();
  ~GFXTexture() override;

  // A new empty texture with one reference (category 25); null, with an
  // error line, when memory is refused.
  static GFXTexture* Allocate();
  // The resource factory's Create operation for type 1.
  static bool CreateResource(Resource*& out);
  void Release() override;

  // ---- creation ----
  // The general creation. pixels are in pixelFormat; levels 0 asks for the
  // full chain. Pixels whose channels are bytes (RGB .. ABGR, luminance,
  // alpha) hold level 0 and the chain is generated; compressed and packed
  // 16-bit pixels must hold GetChainDataSize(format, width, height, levels)
  // bytes for the levels asked.
  bool Create(GFXPixelFormat pixelFormat, uint8_t usage, uint32_t flags, uint32_t width, uint32_t height,
              uint32_t depth, const void* pixels, uint32_t levels, uint32_t parameter);

  bool CreateDepth16(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                     uint32_t parameter);
  bool CreateDepth24(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                     uint32_t parameter);
  bool CreateRGB16(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags, uint32_t parameter,
                   const void* pixels = nullptr, GFXPixelFormat pixelFormat = kGFXPixelFormatR5G6B5,
                   uint32_t levels = 0);
  bool CreateRGB(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags, uint32_t parameter,
                 const void* pixels = nullptr, GFXPixelFormat pixelFormat = kGFXPixelFormatRGB, uint32_t levels = 0);
  bool CreateRGBA(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags, uint32_t parameter,
                  const void* pixels = nullptr, GFXPixelFormat pixelFormat = kGFXPixelFormatRGBA, uint32_t levels = 0);
  bool CreateLuminanceAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                            uint32_t parameter, const void* pixels = nullptr, uint32_t levels = 0);
  bool CreateAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags, uint32_t parameter,
                   const void* pixels = nullptr, uint32_t levels = 0);

  // DDS/DDZ: reorders the data for the device and creates the texture.
  // dataSize is the byte count of image.data (every level).
  bool CreateFromImage(const ImageDescription& image, uint32_t dataSize);

  // Replaces pixels: mode 1 a rectangle of level 0 (0 width/height: the
  // texture's), otherwise whole levels (mode levels when 1 < mode < levels).
  // A whole replacement also refreshes the CPU copy with the levels given.
  bool UpdatePixels(const void* pixels, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t mode);

  // ---- sizes ----
  uint32_t GetBytesPerPixel() const { return GetBytesPerPixel(static_cast<GFXPixelFormat>(format_)); }
  static uint32_t GetBytesPerPixel(GFXPixelFormat format);
  // Bytes of all levels, for the GPU memory count.
  uint32_t GetDataMemorySize() const override;
  uint32_t GetObjectMemorySize() const override { return Resource::GetObjectMemorySize(); }
  // Exact bytes of one level of the format (compressed formats by their
  // blocks: DXT1/ETC1/ATC RGB 4x4 in 8 bytes, DXT3/DXT5/ATC RGBA 4x4 in 16,
  // PVRTC 4 bpp 4x4 and 2 bpp 8x4 in 8 bytes with at least 2x2 blocks).
  // 0 for formats without a size and when it does not fit 32 bits.
  static uint32_t GetLevelDataSize(GFXPixelFormat format, uint32_t width, uint32_t height);
  // Exact bytes of the first levels of the chain (each level halves width
  // and height, no smaller than 1); 0 when it does not fit 32 bits.
  static uint32_t GetChainDataSize(GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t levels);
  // How many of the first levels fit in dataSize bytes (at most levels);
  // loaders use it so that they never hand more levels than they read.
  static uint32_t GetLevelsInData(GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t levels,
                                  uint32_t dataSize);

  // ---- size-prefixed pixel blocks (category 25) ----
  // Null for 0 bytes and when memory is refused.
  static uint8_t* AllocatePixelData(uint32_t size, const char* sourceFile, uint32_t line);
  // Null does nothing; the pointer is cleared.
  static void FreePixelData(uint8_t*& data);
  static uint32_t GetPixelDataSize(const uint8_t* data);

  // ---- resource ----
  bool Load() override;
  bool Reload() override { return Load(); }
  bool Save() override { return false; }
  // Usable: no background decode pending.
  bool IsReady() const override;
  bool IsLoadingInBackground() const override { return decodeJob_ != nullptr; }
  // The poll of a pending texture: false while the decode thread runs;
  // afterwards creates the texture from the decoded RGB pixels (full chain,
  // flags 1) unless the decode failed, frees the job and returns true.
  bool FinishBackgroundLoading() override;

  // Waits for a pending decode and drops it, releases the device object
  // and empties.
  void Unload();
  void ReleaseDeviceObject();

  // ---- loaders; each 1 or 0. A format the device cannot take declines
  // silently so that the next one is tried. ----
  bool LoadPVR(const String& path);
  bool LoadETC(const String& path);
  bool LoadATC(const String& path);
  bool LoadDDZ(const String& path);
  bool LoadDDS(const String& path);
  bool LoadJPG(const String& path);
  bool LoadTGA(const String& path);
  // Decodes a whole TGA image into R, G, B(, A) pixels, bottom row first.
  // data holds the bytes after the header and ID; false when they run out
  // before the image is complete (what was decoded stays).
  static bool DecodeTGAPixels(uint8_t* destination, const uint8_t* data, uint32_t dataSize, const TGAHeader& header);

  // The JPEG loader hands its running decode over; the texture frees it.
  void SetDecodeJob(ImageUtils::JPGDecompressor* job) { decodeJob_ = job; }
  ImageUtils::JPGDecompressor* GetDecodeJob() const { return decodeJob_; }

  // ---- read access ----
  GFXPixelFormat GetFormat() const { return static_cast<GFXPixelFormat>(format_); }
  uint32_t GetMipmapLevels() const { return levels_; }
  uint8_t GetKind() const { return kind_; }
  uint8_t GetUsage() const { return usage_; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  uint32_t GetDepth() const { return depth_; }
  uint32_t GetDeviceFlags() const { return flags_; }
  uint32_t GetParameter() const { return parameter_; }
  uint32_t GetDeviceTexture() const { return deviceTexture_; }
  uint32_t GetDeviceAuxiliary() const { return deviceAuxiliary_; }
  uint32_t GetDeviceAuxiliary2() const { return deviceAuxiliary2_; }
  // Copy of the uploaded levels (GetPixelDataSize bytes), or null.
  const uint8_t* GetCPUCopy() const { return cpuCopy_; }

  // A dimension is a power of two when it is 1 or has a single bit set in
  // its low 16 bits; 0 is not.
  static bool IsPowerOfTwo(uint32_t value);
  // The size a loader resamples a side to: 1 and powers of two stay, any
  // other value (0 included) becomes the next power of two above it.
  static uint32_t RoundUpToPowerOfTwo(uint32_t value);
  // log2 + 1 of the larger power-of-two side (0 for sides that are not).
  static uint32_t ComputeFullChainLevels(uint32_t width, uint32_t height);

 private:
  static GFXDevice* GetDevice();
  void ResetFields();
  // Waits for the decode thread, if any, and frees the job.
  void DestroyDecodeJob();
  // One loader on the alternate then the main path.
  bool TryLoader(bool (GFXTexture::*loader)(const String&), const String& alternatePath, const String& mainPath,
                 const char* extension);

  uint8_t format_ = 0;
  uint8_t levels_ = 0;
  uint8_t kind_ = 0;
  uint8_t usage_ = 0;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  uint16_t depth_ = 1;
  uint32_t flags_ = 0;
  uint32_t parameter_ = 0;
  uint32_t deviceTexture_ = 0;
  uint32_t deviceAuxiliary_ = 0;
  uint8_t* cpuCopy_ = nullptr;
  uint32_t deviceAuxiliary2_ = 0;
  ImageUtils::JPGDecompressor* decodeJob_ = nullptr;
  // Bytes counted as GPU memory while the device object lives.
  uint32_t accountedBytes_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

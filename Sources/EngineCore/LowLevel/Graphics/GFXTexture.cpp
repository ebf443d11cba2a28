/*
 * Sizes pixel data for every texture format and turns caller pixels into device textures. Create
 * checks the device's capabilities, stores the description in 16-bit fields and settles the level
 * count. It converts or decodes the pixels into a format the device prefers, builds a mipmap chain
 * for byte-channel data, asks the device for the object and can keep a CPU copy; the convenience
 * creators reach it through CreateByRule. UpdatePixels re-uploads pixels, Unload and
 * ReleaseDeviceObject undo creation and its GPU memory accounting, Load tries file loaders by
 * extension, and FinishBackgroundLoading turns a finished JPG decode into a texture.
 */
#include "LowLevel/Graphics/GFXTexture.h"

#include <cstring>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/ImageUtils_DXT.h"
#include "LowLevel/Core/ImageUtils_JPG.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Graphics/GFXDevice.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Halves a mip side, rounding down and never going below 1: 5 gives 2, and 1 and 0 give 1.
uint32_t Half(uint32_t value) { return value > 1 ? value / 2 : 1; }

// Codes 1 to 10: RGB, BGR and the four-byte orders with their paired codes.
bool IsEightBitFormat(uint32_t format) { return format >= kGFXPixelFormatRGB && format <= kGFXPixelFormatABGR2; }

// Bytes per pixel of formats whose channels are whole bytes, which the
// resampler averages exactly; 0 for the others (packed 16-bit, compressed,
// depth).
uint32_t ByteChannelBytesPerPixel(uint32_t format) {
  // Codes 1 and 2 are three-byte; 3 to 10 are four-byte.
  if (IsEightBitFormat(format)) return format <= kGFXPixelFormatBGR ? 3 : 4;
  switch (format) {
    case kGFXPixelFormatLuminanceAlpha: return 2;
    case kGFXPixelFormatLuminance:
    case kGFXPixelFormatAlpha: return 1;
    default: return 0;
  }
}

}  // namespace

// ---- pixel blocks ----

// The engine's counted byte arrays: the count sits in front of the data.
uint8_t* GFXTexture::AllocatePixelData(uint32_t size, const char* sourceFile, uint32_t line) {
  uint8_t* data = nullptr;
  // Size counts bytes; the caller's file and line go with the request, tagged as texture memory.
  Memory::AllocArray(data, size, false, sourceFile, line, kMemoryTextures);
  return data;
}

void GFXTexture::FreePixelData(uint8_t*& data) { Memory::FreeArray(data); }

// The byte count stored with the block, which UpdatePixels uses as the room in the CPU copy.
uint32_t GFXTexture::GetPixelDataSize(const uint8_t* data) { return Memory::GetArrayCount(data); }

// ---- sizes ----

uint32_t GFXTexture::GetBytesPerPixel(GFXPixelFormat format) {
  // Compressed formats, None and codes 24 and 25 give 0 here; GetLevelDataSize sizes the
  // compressed ones by their blocks instead.
  switch (format) {
    case kGFXPixelFormatRGB:
    case kGFXPixelFormatBGR:
    case kGFXPixelFormatDepth24: return 3;
    case kGFXPixelFormatRGBA:
    case kGFXPixelFormatRGBA2:
    case kGFXPixelFormatBGRA:
    case kGFXPixelFormatBGRA2:
    case kGFXPixelFormatARGB:
    case kGFXPixelFormatARGB2:
    case kGFXPixelFormatABGR:
    case kGFXPixelFormatABGR2:
    case kGFXPixelFormatDepth32:
    case kGFXPixelFormatDepth24Stencil8: return 4;
    case kGFXPixelFormatDepth16:
    case kGFXPixelFormatR5G6B5:
    case kGFXPixelFormatReserved26:
    case kGFXPixelFormatR4G4B4A4:
    case kGFXPixelFormatReserved28:
    case kGFXPixelFormatLuminanceAlpha: return 2;
    case kGFXPixelFormatLuminance:
    case kGFXPixelFormatAlpha: return 1;
    default: return 0;
  }
}

uint32_t GFXTexture::GetLevelDataSize(GFXPixelFormat format, uint32_t width, uint32_t height) {
  // Block formats cover 4 x 4 pixels, rounded up: a width of 5 needs 2 blocks.
  const uint64_t blocksWide = (uint64_t(width) + 3) / 4;
  const uint64_t blocksHigh = (uint64_t(height) + 3) / 4;
  uint64_t size;
  switch (format) {
    case kGFXPixelFormatDXT1:
    case kGFXPixelFormatETC1:
    // Example: DXT1 at 5 x 5 takes 2 x 2 blocks of 8 bytes, which is 32 bytes.
    case kGFXPixelFormatATC_RGB: size = blocksWide * blocksHigh * 8; break;
    case kGFXPixelFormatDXT3:
    case kGFXPixelFormatDXT5:
    case kGFXPixelFormatATC_RGBA: size = blocksWide * blocksHigh * 16; break;
    case kGFXPixelFormatPVRTC_RGB4:
    case kGFXPixelFormatPVRTC_RGBA4:
      // Four-bit PVRTC charges at least 2 x 2 blocks: a 4 x 4 level still takes 32 bytes.
      size = (blocksWide < 2 ? 2 : blocksWide) * (blocksHigh < 2 ? 2 : blocksHigh) * 8;
      break;
    case kGFXPixelFormatPVRTC_RGB2:
    case kGFXPixelFormatPVRTC_RGBA2: {
      // Two-bit PVRTC blocks are 8 pixels wide: a width of 16 gives 2.
      const uint64_t wide = (uint64_t(width) + 7) / 8;
      size = (wide < 2 ? 2 : wide) * (blocksHigh < 2 ? 2 : blocksHigh) * 8;
      break;
    }
    default: size = uint64_t(width) * height * GetBytesPerPixel(format); break;
  }
  // 0 stands for both overflow and a format with no known size; the chain helpers below stop on
  // it.
  return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

// Sums the level sizes while halving each side; returns 0 when any level has no size or the total
// exceeds 32 bits.
uint32_t GFXTexture::GetChainDataSize(GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t levels) {
  uint64_t total = 0;
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t size = GetLevelDataSize(format, width, height);
    if (size == 0) return 0;
    total += size;
    if (total > 0xFFFFFFFFu) return 0;
    // Past 1 x 1 every level is the same size: no need to walk further.
    if (width == 1 && height == 1) {
      // Example: RGBA 2 x 2 with 5 levels adds 16, then 4 at 1 x 1, then 4 x 3 for the remaining
      // levels, giving 32 bytes.
      total += uint64_t(size) * (levels - level - 1);
      return total > 0xFFFFFFFFu ? 0 : uint32_t(total);
    }
    width = Half(width);
    height = Half(height);
  }
  return uint32_t(total);
}

// Counts the leading levels wholly inside dataSize: RGBA 4 x 4 with 70 bytes fits level 0 (64) but
// not level 1 (16 more), so the result is 1.
uint32_t GFXTexture::GetLevelsInData(GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t levels,
                                     uint32_t dataSize) {
  uint64_t used = 0;
  uint32_t fitting = 0;
  for (; fitting < levels; ++fitting) {
    const uint32_t size = GetLevelDataSize(format, width, height);
    if (size == 0 || used + size > dataSize) break;
    used += size;
    width = Half(width);
    height = Half(height);
  }
  return fitting;
}

// An estimate for memory accounting: compressed formats use a per-pixel fraction, and each further
// level is taken as a quarter of the one before, with integer division.
uint32_t GFXTexture::GetDataMemorySize() const {
  uint32_t size;
  // Both sides are 16-bit, so their product fits 32 bits.
  const uint32_t pixels = uint32_t(width_) * height_;
  switch (format_) {
    case kGFXPixelFormatDXT1:
    case kGFXPixelFormatETC1:
    case kGFXPixelFormatATC_RGB: size = uint32_t(uint64_t(pixels) * 3 / 8); break;
    case kGFXPixelFormatDXT3:
    case kGFXPixelFormatDXT5:
    case kGFXPixelFormatATC_RGBA: size = uint32_t(uint64_t(pixels) * 3 / 4); break;
    case kGFXPixelFormatR4G4B4A4: size = 0; break;
    default: size = pixels * GetBytesPerPixel(static_cast<GFXPixelFormat>(format_)); break;
  }
  uint32_t total = size;
  // Example: RGBA 256 x 256 with 3 levels counts 262144 + 65536 + 16384 = 344064 bytes before the
  // base resource share.
  for (uint32_t level = 1; level < levels_; ++level) {
    size /= 4;
    total += size;
  }
  return total + Resource::GetDataMemorySize();
}

bool GFXTexture::IsPowerOfTwo(uint32_t value) {
  // Only values within 16 bits qualify, matching the size fields: 64 is true, while 0 and 0x10000
  // are false.
  const uint32_t low = value & 0xFFFF;
  return value == 1 || (low != 0 && (low & (low - 1)) == 0 && value == low);
}

uint32_t GFXTexture::RoundUpToPowerOfTwo(uint32_t value) {
  if (IsPowerOfTwo(value)) return value;
  // Starting at 2 makes 0 round up to 2; 100 becomes 128, and values above 0x80000000 stop there.
  uint32_t result = 2;
  while (result < value && result < 0x80000000u) result <<= 1;
  return result;
}

uint32_t GFXTexture::ComputeFullChainLevels(uint32_t width, uint32_t height) {
  // A power-of-two side s gives log2(s) + 1 levels and any other side gives 0; the larger of the
  // two wins, so 256 x 64 gives 9.
  auto levelsOf = [](uint32_t side) -> uint32_t {
    if (!IsPowerOfTwo(side)) return 0;
    uint32_t levels = 1;
    while (side > 1) {
      side >>= 1;
      ++levels;
    }
    return levels;
  };
  const uint32_t a = levelsOf(width);
  const uint32_t b = levelsOf(height);
  return a > b ? a : b;
}

// ---- object ----

GFXTexture::GFXTexture() : Resource(ResourceType::kTexture) { Kernel::GetInstance()->AddTexture(this); }

// Unload releases the device object and the CPU copy before the texture is removed from the
// kernel.
GFXTexture::~GFXTexture() {
  Unload();
  Kernel::GetInstance()->RemoveTexture(this);
}

GFXTexture* GFXTexture::Allocate() {
  GFXTexture* texture = AllocateObject<GFXTexture>(kMemoryTextures);
  if (!texture) Log::Error(kLogNone, "Not enough memory to allocate texture.");
  return texture;
}

// The Resource-creation form of Allocate: out is null and the result false when memory is refused.
bool GFXTexture::CreateResource(Resource*& out) {
  out = Allocate();
  return out != nullptr;
}

void GFXTexture::Release() { ReleaseObject(this); }

GFXDevice* GFXTexture::GetDevice() { return Kernel::GetInstance()->GetGraphicsDevice(); }

// Clears the description only; device handles, parameter_ and the CPU copy are left as they are.
void GFXTexture::ResetFields() {
  format_ = 0;
  levels_ = 0;
  kind_ = 0;
  usage_ = 0;
  width_ = 0;
  height_ = 0;
  depth_ = 0;
  flags_ = 0;
}

// ---- creation ----

bool GFXTexture::Create(GFXPixelFormat pixelFormat, uint8_t usage, uint32_t flags, uint32_t width, uint32_t height,
                        uint32_t depth, const void* pixels, uint32_t levels, uint32_t parameter) {
  GFXDevice* device = GetDevice();
  if (!device || !device->IsInitialized()) {
    Log::Warning(kLogNone, "Graphic device not initialized");
    return false;
  }
  // A nonzero format marks an earlier creation, which is released first.
  if (format_ != 0) Unload();

  const GFXDevice::Capabilities& caps = device->GetCapabilities();
  // IsPowerOfTwo also rejects sides over 16 bits, sending them down the non-power-of-two path.
  const bool powerOfTwo = IsPowerOfTwo(width) && IsPowerOfTwo(height);
  uint32_t limit = caps.maxTextureSize;
  if (!powerOfTwo) {
    if (!caps.limitedNPOT && !caps.fullNPOT) {
      Log::Warning(kLogNone, "Graphic device does not support non power of two textures");
      return false;
    }
    // Full support keeps the general limit; limited support uses the separate NPOT maximum.
    limit = caps.fullNPOT ? caps.maxTextureSize : caps.maxNPOTTextureSize;
  }
  // The fields are 16-bit: larger sizes cannot be described.
  if (width > limit || height > limit || width > 0xFFFF || height > 0xFFFF || depth > 0xFFFF) return false;
  // Depth 0 is taken as one slice.
  if (depth == 0) depth = 1;

  format_ = pixelFormat;
  usage_ = usage;
  flags_ = flags;
  width_ = uint16_t(width);
  height_ = uint16_t(height);
  depth_ = uint16_t(depth);
  parameter_ = parameter;
  kind_ = uint8_t((powerOfTwo ? 0 : kKindNonPowerOfTwo) | (depth >= 2 ? kKindVolume : 0));
  // Volume textures pass the flags to the device with bit 0 cleared.
  const uint32_t deviceFlags = depth >= 2 ? (flags & ~1u) : flags;

  const uint32_t fullChain = ComputeFullChainLevels(width, height);
  // Example: 256 x 256 with levels 0 gets the full chain of 9.
  if (levels == 0) levels = fullChain;
  // One level when nothing is uploaded, a side is not a power of two, the device lacks mipmaps, or
  // the texture is a volume.
  if (!pixels || !powerOfTwo || !caps.mipmaps || depth >= 2) levels = 1;
  // A chain never goes below 1 x 1.
  if (levels > fullChain) levels = fullChain > 0 ? fullChain : 1;
  levels_ = uint8_t(levels);

  // Conversion for the device.
  uint8_t* buffer = nullptr;
  const void* data = pixels;
  GFXPixelFormat dataFormat = pixelFormat;
  if (pixels) {
    GFXPixelFormat target = pixelFormat;
    // 0: none, 1: byte reorder from the given format, 2: DXT decoding.
    int work = 0;
    // With S3TC support, compressed input passes through unchanged, and RGB or RGBA is either
    // tagged for compression on upload (DXT1 or DXT5, with no conversion here) or reordered to the
    // preferred format. Without it, DXT input is decoded to the preferred format.
    if (caps.s3tc) {
      if (pixelFormat == kGFXPixelFormatRGB || pixelFormat == kGFXPixelFormatRGBA) {
        const bool rgb = pixelFormat == kGFXPixelFormatRGB;
        if (powerOfTwo && depth == 1 && (flags & kFlagCompressOnUpload) && caps.compressOnUpload) {
          target = rgb ? kGFXPixelFormatDXT1 : kGFXPixelFormatDXT5;
        } else {
          target = rgb ? caps.preferredRGBFormat : caps.preferredRGBAFormat;
          if (target != pixelFormat) work = 1;
        }
      }
    } else if (pixelFormat == kGFXPixelFormatRGB || pixelFormat == kGFXPixelFormatRGBA) {
      target = pixelFormat == kGFXPixelFormatRGB ? caps.preferredRGBFormat : caps.preferredRGBAFormat;
      if (target != pixelFormat) work = 1;
    } else if (pixelFormat == kGFXPixelFormatDXT1) {
      target = caps.preferredRGBFormat;
      work = 2;
    } else if (pixelFormat == kGFXPixelFormatDXT3 || pixelFormat == kGFXPixelFormatDXT5) {
      target = caps.preferredRGBAFormat;
      work = 2;
    }
    // From here format_ holds the device-side format, which may differ from the caller's pixel
    // format.
    format_ = target;

    if (work != 0) {
      // Sized for level 0 of every slice and doubled when a chain follows: in 2D the halving
      // levels add at most a third of level 0.
      uint64_t size = uint64_t(width) * height * depth * GetBytesPerPixel(target);
      if (levels > 1) size *= 2;
      // When the size overflows or allocation fails, the caller's pixels go to the device in their
      // own format.
      if (size <= 0xFFFFFFFFu) buffer = AllocatePixelData(uint32_t(size), __FILE__, __LINE__);
      if (buffer) {
        bool done = false;
        if (work == 1) {
          // The slices are converted as one image, height x depth rows tall.
          done = GFXDevice::ConvertPixelFormat(width, height * depth, pixels, pixelFormat, buffer, target);
        } else if (IsEightBitFormat(target)) {
          // Only level 0 is decoded: the rest of the chain is generated.
          const uint32_t levelSize = GetLevelDataSize(pixelFormat, width, height);
          // Decoding runs only into a byte-order target; any other preferred format leaves done
          // false, and the DXT data is passed on as given. levelSize limits the decoder's input to
          // level 0.
          if (pixelFormat == kGFXPixelFormatDXT1) {
            done = ImageUtils::DecodeDXT1(width, height, pixels, levelSize, buffer, target);
          } else if (pixelFormat == kGFXPixelFormatDXT3) {
            done = ImageUtils::DecodeDXT3(width, height, pixels, levelSize, buffer, target);
          } else {
            done = ImageUtils::DecodeDXT5(width, height, pixels, levelSize, buffer, target);
          }
        }
        // On failure data and dataFormat stay the caller's, and the buffer is freed later.
        if (done) {
          data = buffer;
          dataFormat = target;
        }
      }
    }

    // Mipmap chain of byte-channel data, each level right after the
    // previous one. Luminance and alpha pixels are generated too: callers
    // hand level 0 only, and the device reads every level it is given.
    const uint32_t bpp = ByteChannelBytesPerPixel(dataFormat);
    // The chain depends on dataFormat, the format actually uploaded: compressed data has no
    // byte-channel size, so no levels are built for it.
    if (levels > 1 && bpp != 0) {
      bool skip = false;
      // Depth, None and codes 24 and 25, judged by the device format, get no generated chain.
      switch (format_) {
        case kGFXPixelFormatNone:
        case kGFXPixelFormatDepth32:
        case kGFXPixelFormatDepth24:
        case kGFXPixelFormatDepth16:
        case kGFXPixelFormatDepth24Stencil8:
        case kGFXPixelFormatReserved24:
        case kGFXPixelFormatReserved25: skip = true; break;
        default: break;
      }
      if (!skip) {
        // The caller's pixels are still in use: they are copied into an owned block of twice level
        // 0 so that the levels can follow them.
        if (data != buffer) {
          const uint64_t size = uint64_t(width) * height * bpp * 2;
          uint8_t* chain = size <= 0xFFFFFFFFu ? AllocatePixelData(uint32_t(size), __FILE__, __LINE__) : nullptr;
          if (!chain) {
            Log::ErrorF(kLogNone, "Could not allocate memory for texture (%dx%d)", int(width), int(height));
            FreePixelData(buffer);
            ResetFields();
            return false;
          }
          std::memcpy(chain, data, size_t(width) * height * bpp);
          // Drops a conversion buffer whose conversion failed, if one was made.
          FreePixelData(buffer);
          buffer = chain;
          data = buffer;
        }
        uint32_t levelWidth = width;
        uint32_t levelHeight = height;
        uint8_t* previous = buffer;
        for (uint32_t level = 1; level < levels; ++level) {
          const uint32_t nextWidth = Half(levelWidth);
          const uint32_t nextHeight = Half(levelHeight);
          // Each level starts right after the previous one: for 8 x 8 RGBA, level 1 is at byte 256
          // and level 2 at byte 320.
          uint8_t* next = previous + size_t(levelWidth) * levelHeight * bpp;
          ImageUtils::Resize(levelWidth, levelHeight, bpp, previous, nextWidth, nextHeight, next, 0);
          previous = next;
          levelWidth = nextWidth;
          levelHeight = nextHeight;
        }
      }
    }
  }

  const GFXPixelFormat format = static_cast<GFXPixelFormat>(format_);
  bool created;
  // A render buffer takes neither pixels nor levels.
  if (usage == kUsageRenderBuffer) {
    created = device->CreateRenderBuffer(deviceTexture_, format, width, height, deviceAuxiliary2_);
  } else if (depth >= 2) {
    created = device->CreateVolumeTexture(deviceTexture_, format, width, height, levels, usage, deviceFlags, data,
                                          dataFormat, deviceAuxiliary_, deviceAuxiliary2_, parameter);
  } else {
    created = device->CreateTexture(deviceTexture_, format, width, height, levels, usage, deviceFlags, data, dataFormat,
                                    deviceAuxiliary_, deviceAuxiliary2_, parameter);
  }

  // Kept only when the device asks for copies and the texture lacks kFlagNamed.
  if (created && data && device->GetCapabilities().keepTextureCopies && !HasFlag(kFlagNamed)) {
    // Sized by the true level sizes of what was uploaded, so that no level
    // is cut short.
    const uint32_t size = GetChainDataSize(dataFormat, width, height, levels);
    // A size of 0 (overflow or no known size) leaves no copy.
    if (size != 0) cpuCopy_ = AllocatePixelData(size, __FILE__, __LINE__);
    if (cpuCopy_) std::memcpy(cpuCopy_, data, size);
  }
  // The work buffer is freed only after both the device upload and the copy have read it.
  FreePixelData(buffer);

  if (!created) {
    // A failed creation leaves no handles and an empty description, with nothing added to GPU
    // memory.
    deviceTexture_ = 0;
    deviceAuxiliary_ = 0;
    deviceAuxiliary2_ = 0;
    ResetFields();
    return false;
  }
  // Stored so that ReleaseDeviceObject removes the same amount that is added here.
  accountedBytes_ = GetDataMemorySize();
  Memory::AddGPUMemory(kMemoryTextures, accountedBytes_);
  return true;
}

namespace {

// A temporary buffer of white pixels for the creators without pixels.
struct WhitePixels {
  // A size beyond 32 bits or a refused allocation leaves data null, which the caller treats as
  // failure; the block is freed when it goes out of scope.
  explicit WhitePixels(uint64_t size) {
    if (size <= 0xFFFFFFFFu) data = GFXTexture::AllocatePixelData(uint32_t(size), __FILE__, __LINE__);
    if (data) std::memset(data, 0xFF, size_t(size));
  }
  ~WhitePixels() { GFXTexture::FreePixelData(data); }
  WhitePixels(const WhitePixels&) = delete;
  WhitePixels& operator=(const WhitePixels&) = delete;
  uint8_t* data = nullptr;
};

// How one convenience creator maps its usage onto the general creation.
struct CreatorRule {
  GFXPixelFormat renderFormat;  // usages 1 and 2, made without pixels
  bool renderBuffer;            // usage 3 accepted
  bool usage1TakesPixels;       // usage 1 passes the caller's pixels on
  GFXPixelFormat whiteFormat;   // usage 0 without pixels
  uint32_t whiteBytes;          // per pixel; the white block ignores depth
};

bool CreateByRule(GFXTexture& texture, const CreatorRule& rule, uint32_t width, uint32_t height, uint32_t depth,
                  uint8_t usage, uint32_t flags, uint32_t parameter, const void* pixels, GFXPixelFormat pixelFormat,
                  uint32_t levels) {
  // Usages above the rule's highest are refused; render-buffer usage is allowed only where the
  // rule accepts it.
  const uint8_t highest = rule.renderBuffer ? GFXTexture::kUsageRenderBuffer : GFXTexture::kUsageRenderTarget;
  if (usage > highest) return false;
  // Only the RGBA rule sets usage1TakesPixels, so that kUsageRenderTarget1 uploads the caller's
  // pixels and levels.
  if (usage == GFXTexture::kUsageRenderTarget1 && rule.usage1TakesPixels) {
    return texture.Create(rule.renderFormat, usage, flags, width, height, depth, pixels, levels, parameter);
  }
  if (usage != GFXTexture::kUsageStatic) {
    // Other non-static usages get the render format with no pixels and levels 0.
    return texture.Create(rule.renderFormat, usage, flags, width, height, depth, nullptr, 0, parameter);
  }
  if (pixels) return texture.Create(pixelFormat, usage, flags, width, height, depth, pixels, levels, parameter);
  // Static usage without pixels gets a white block of width x height x whiteBytes and one level;
  // for example, 4 x 4 RGB takes 48 bytes.
  WhitePixels white(uint64_t(width) * height * rule.whiteBytes);
  if (!white.data) return false;
  return texture.Create(rule.whiteFormat, usage, flags, width, height, depth, white.data, 1, parameter);
}

}  // namespace

bool GFXTexture::CreateDepth16(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                               uint32_t parameter) {
  // The depth creators never pass pixels, so static usage always falls to the white block.
  const CreatorRule rule = {kGFXPixelFormatDepth16, true, false, kGFXPixelFormatDepth16, 2};
  return CreateByRule(*this, rule, width, height, depth, usage, flags, parameter, nullptr, kGFXPixelFormatNone, 0);
}

bool GFXTexture::CreateDepth24(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                               uint32_t parameter) {
  const CreatorRule rule = {kGFXPixelFormatDepth24, true, false, kGFXPixelFormatDepth24, 3};
  return CreateByRule(*this, rule, width, height, depth, usage, flags, parameter, nullptr, kGFXPixelFormatNone, 0);
}

bool GFXTexture::CreateRGB16(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                             uint32_t parameter, const void* pixels, GFXPixelFormat pixelFormat, uint32_t levels) {
  const GFXDevice* device = GetDevice();
  // As many white bytes as RGB would take: more than the 16-bit level needs.
  const CreatorRule rule = {device ? device->GetCapabilities().preferred16BitFormat : kGFXPixelFormatR5G6B5, false,
                            false, kGFXPixelFormatR5G6B5, 3};
  return CreateByRule(*this, rule, width, height, depth, usage, flags, parameter, pixels, pixelFormat, levels);
}

bool GFXTexture::CreateRGB(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                           uint32_t parameter, const void* pixels, GFXPixelFormat pixelFormat, uint32_t levels) {
  const GFXDevice* device = GetDevice();
  const CreatorRule rule = {device ? device->GetCapabilities().preferredRGBFormat : kGFXPixelFormatRGB, false, false,
                            kGFXPixelFormatRGB, 3};
  return CreateByRule(*this, rule, width, height, depth, usage, flags, parameter, pixels, pixelFormat, levels);
}

bool GFXTexture::CreateRGBA(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                            uint32_t parameter, const void* pixels, GFXPixelFormat pixelFormat, uint32_t levels) {
  const GFXDevice* device = GetDevice();
  // The RGBA rule uses the preferred format both for render usage and for the white block.
  const GFXPixelFormat preferred = device ? device->GetCapabilities().preferredRGBAFormat : kGFXPixelFormatRGBA;
  const CreatorRule rule = {preferred, false, true, preferred, 4};
  return CreateByRule(*this, rule, width, height, depth, usage, flags, parameter, pixels, pixelFormat, levels);
}

bool GFXTexture::CreateLuminanceAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                                      uint32_t parameter, const void* pixels, uint32_t levels) {
  const CreatorRule rule = {kGFXPixelFormatLuminanceAlpha, false, false, kGFXPixelFormatLuminanceAlpha, 2};
  return CreateByRule(*this, rule, width, height, depth, usage, flags, parameter, pixels,
                      kGFXPixelFormatLuminanceAlpha, levels);
}

bool GFXTexture::CreateAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t usage, uint32_t flags,
                             uint32_t parameter, const void* pixels, uint32_t levels) {
  const CreatorRule rule = {kGFXPixelFormatAlpha, false, false, kGFXPixelFormatAlpha, 1};
  return CreateByRule(*this, rule, width, height, depth, usage, flags, parameter, pixels, kGFXPixelFormatAlpha,
                      levels);
}

// ---- pixel update ----

bool GFXTexture::UpdatePixels(const void* pixels, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                              uint32_t mode) {
  // Needs a device object, a 2D texture and pixels.
  if (deviceTexture_ == 0 || depth_ >= 2 || !pixels) return false;
  const uint32_t format = format_;
  // Only byte-order formats, codes 26 to 28 and codes 31 to 33 can be updated.
  const bool updatable = IsEightBitFormat(format) ||
                         (format >= kGFXPixelFormatReserved26 && format <= kGFXPixelFormatReserved28) ||
                         (format >= kGFXPixelFormatLuminanceAlpha && format <= kGFXPixelFormatAlpha);
  if (!updatable) return false;
  GFXDevice* device = GetDevice();
  if (!device) return false;
  // All four set to zero means the whole texture.
  const bool whole = x == 0 && y == 0 && width == 0 && height == 0;
  const GFXPixelFormat pixelFormat = static_cast<GFXPixelFormat>(format);
  // Modes from 2 up to levels_ - 1 limit the levels uploaded: with levels_ 9, mode 3 sends 3
  // levels and mode 12 sends all 9.
  const uint32_t levels = (mode > 1 && mode < levels_) ? mode : levels_;
  // The CPU copy follows only whole updates; the amount copied is clamped to the copy's stored
  // size.
  if (cpuCopy_ && whole) {
    // Only the levels handed in are read: mode 1 brings level 0 alone.
    const uint32_t given = GetChainDataSize(pixelFormat, width_, height_, mode == 1 ? 1 : levels);
    const uint32_t room = GetPixelDataSize(cpuCopy_);
    std::memcpy(cpuCopy_, pixels, given < room ? given : room);
  }
  // Mode 1 writes a region of level 0; a zero width or height means the full side, and rows are
  // read at the texture's width.
  if (mode == 1) {
    return device->UpdateTexture(deviceTexture_, 0, x, y, width ? width : width_, height ? height : height_, width_,
                                 pixels, pixelFormat);
  }
  // Chains can only be replaced whole.
  if (!whole) return false;
  const auto* source = static_cast<const uint8_t*>(pixels);
  uint32_t levelWidth = width_;
  uint32_t levelHeight = height_;
  // Levels are read back to back from pixels; a failing level stops the walk, with the earlier
  // levels already updated.
  for (uint32_t level = 0; level < levels; ++level) {
    if (!device->UpdateTexture(deviceTexture_, level, 0, 0, levelWidth, levelHeight, levelWidth, source, pixelFormat)) {
      return false;
    }
    source += GetLevelDataSize(pixelFormat, levelWidth, levelHeight);
    levelWidth = Half(levelWidth);
    levelHeight = Half(levelHeight);
  }
  return true;
}

// ---- lifecycle ----

void GFXTexture::ReleaseDeviceObject() {
  if (deviceTexture_ == 0) return;
  // Without a device, the handles are still cleared and the accounting is still removed.
  GFXDevice* device = GetDevice();
  if (device) {
    if (usage_ == kUsageRenderBuffer) {
      device->DestroyRenderBuffer(deviceTexture_, deviceAuxiliary2_);
    } else if (depth_ < 2) {
      device->DestroyTexture(deviceTexture_);
    }
  }
  deviceTexture_ = 0;
  deviceAuxiliary_ = 0;
  deviceAuxiliary2_ = 0;
  // Removes the bytes that Create added.
  Memory::RemoveGPUMemory(kMemoryTextures, accountedBytes_);
  accountedBytes_ = 0;
}

void GFXTexture::Unload() {
  // A pending decode is waited for and dropped: its pixels would only be
  // uploaded to be released at once.
  DestroyDecodeJob();
  // Unload keeps usage_, flags_, depth_ and parameter_; setting format_ back to 0 is what Create
  // checks.
  ReleaseDeviceObject();
  format_ = 0;
  width_ = 0;
  height_ = 0;
  levels_ = 0;
  kind_ = 0;
  deviceTexture_ = 0;
  deviceAuxiliary_ = 0;
  deviceAuxiliary2_ = 0;
  FreePixelData(cpuCopy_);
}

// Ready once no decode job is pending.
bool GFXTexture::IsReady() const { return decodeJob_ == nullptr; }

void GFXTexture::DestroyDecodeJob() { ImageUtils::JPGDecompressor::Destroy(decodeJob_); }

// Polled: false while the decode still runs, true once nothing is pending or the job has been
// consumed.
bool GFXTexture::FinishBackgroundLoading() {
  if (!decodeJob_) return true;
  if (decodeJob_->IsRunning()) return false;
  ImageUtils::JPGDecompressor* job = decodeJob_;
  // Cleared first: Create unloads a texture that already has a format, and
  // that must not wait for this job again.
  decodeJob_ = nullptr;
  // A failed decode leaves the pixels undefined: no texture is made of them.
  if (job->Succeeded() && job->GetPixels()) {
    // Levels 0 asks for the full chain where Create allows one.
    Create(kGFXPixelFormatRGB, kUsageStatic, 1, job->GetWidth(), job->GetHeight(), 1, job->GetPixels(), 0, 0);
  }
  // The job is destroyed whether or not a texture was made.
  ImageUtils::JPGDecompressor::Destroy(job);
  return true;
}

// ---- loading ----

bool GFXTexture::TryLoader(bool (GFXTexture::*loader)(const String&), const String& alternatePath,
                           const String& mainPath, const char* extension) {
  // Copies so that the caller's paths stay as they are; the alternate path is tried before the
  // main one.
  String alternate = alternatePath;
  String main = mainPath;
  for (String* path : {&alternate, &main}) {
    const uint32_t length = path->GetCharacterCount();
    // The last three characters give way to the extension, so 'x.tpl' becomes 'x.pvr'; shorter
    // paths, such as an empty alternate, go to the loader unchanged.
    if (length >= 3) {
      path->Remove(length - 3, 3);
      *path += extension;
    }
    if ((this->*loader)(*path)) return true;
  }
  return false;
}

bool GFXTexture::Load() {
  // Any earlier texture is released before loading.
  Unload();
  Kernel* kernel = Kernel::GetInstance();
  String alternatePath;
  // The alternate path exists only when a second base directory is set.
  if (!kernel->GetSecondBaseDirectory().IsEmpty())
    alternatePath = BuildFilePath(kernel->GetSecondBaseDirectory(), "tpl");
  const String mainPath = BuildFilePath(kernel->GetHomeDirectory(), "tpl");

  struct Entry {
    bool (GFXTexture::*loader)(const String&);
    const char* extension;
  };
  static const Entry kLoaders[] = {
      {&GFXTexture::LoadPVR, "pvr"}, {&GFXTexture::LoadETC, "etc"}, {&GFXTexture::LoadATC, "atc"},
      {&GFXTexture::LoadDDZ, "ddz"}, {&GFXTexture::LoadDDS, "dds"}, {&GFXTexture::LoadJPG, "jpg"},
      {&GFXTexture::LoadTGA, "tga"},
  };
  // Loaders run in table order and the first success wins; each is tried on both paths before the
  // next.
  for (const Entry& entry : kLoaders) {
    if (TryLoader(entry.loader, alternatePath, mainPath, entry.extension)) {
      NotifyLoaded();
      return true;
    }
  }
  String directory;
  String baseName;
  // Warns with the base name, or with the full name when it cannot be split.
  if (!GetName().SplitPath(directory, baseName, false) || baseName.IsEmpty()) baseName = GetName();
  Log::WarningF(kLogLoadSave, "Could not load texture '%s'", baseName.GetBuffer());
  return false;
}

}  // namespace EngineCore
}  // namespace Mirovia

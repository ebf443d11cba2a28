// Texture creation: size rules, levels, conversions for the device, mipmap
// generation, the creators, pixel updates, CPU copies and GPU accounting.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ImageUtils_DXT.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;
using GFXTextureTestSupport::Bytes;
using GFXTextureTestSupport::TextureFixture;

// Deterministic bytes for a seed: the seed is multiplied and offset, then a linear congruential
// step runs once per byte and bits 16 to 23 of the state become the byte, so a test can rebuild
// the same data from the seed.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 16);
  }
  return out;
}

// The next level of a power-of-two image: the truncated mean of each 2 x 2
// block (a 1-pixel side repeats its pixel).
Bytes HalveImage(const Bytes& level, uint32_t width, uint32_t height, uint32_t bpp) {
  const uint32_t w = width > 1 ? width / 2 : 1;
  const uint32_t h = height > 1 ? height / 2 : 1;
  Bytes out(size_t(w) * h * bpp);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // A side of 1 does not halve: both samples on that axis take pixel 0, so each pixel counts
      // twice. For example, 1 x 2 with values 10 and 13 gives (10 + 10 + 13 + 13) >> 2 = 11.
      const uint32_t x0 = width > 1 ? 2 * x : 0, x1 = width > 1 ? 2 * x + 1 : 0;
      const uint32_t y0 = height > 1 ? 2 * y : 0, y1 = height > 1 ? 2 * y + 1 : 0;
      for (uint32_t c = 0; c < bpp; ++c) {
        auto at = [&](uint32_t px, uint32_t py) { return uint32_t(level[(size_t(py) * width + px) * bpp + c]); };
        // The shift truncates: 1, 2, 3 and 4 give 10 >> 2 = 2, not 2.5.
        out[(size_t(y) * w + x) * bpp + c] = uint8_t((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1)) >> 2);
      }
    }
  }
  return out;
}

// Without a scratch name the fixture makes no directory; these tests write no files.
class GFXTextureTest : public TextureFixture {};

TEST_F(GFXTextureTest, RegistersWithTheKernelWhileItLives) {
  // The fixture's texture is the only one the kernel lists while the test runs.
  const auto& live = kernel_->GetTextures();
  ASSERT_EQ(live.GetCount(), 1u);
  EXPECT_EQ(live[0], texture_);
  EXPECT_EQ(texture_->GetType(), 1u);
  EXPECT_EQ(texture_->GetDepth(), 1u);
  texture_->Release();
  // Nulling the pointer stops TearDown from releasing it a second time; Release alone has to take
  // it off the kernel's list.
  texture_ = nullptr;
  EXPECT_EQ(kernel_->GetTextures().GetCount(), 0u);
}

TEST_F(GFXTextureTest, NeedsAnInitialisedDevice) {
  // The device goes down before Create, which then has to warn and leave the texture without a
  // format.
  device_->Shutdown();
  LogCapture log;
  const Bytes pixels(12, 1);
  EXPECT_FALSE(texture_->Create(kGFXPixelFormatRGB, 0, 0, 2, 2, 1, pixels.data(), 0, 0));
  EXPECT_TRUE(log.HasWarning("Graphic device not initialized"));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatNone);
}

TEST_F(GFXTextureTest, SizeRulesAndLevels) {
  struct Case {
    const char* what;
    bool limited, full;
    uint32_t maxNPOT;
    uint32_t width, height, levels;
    bool withPixels;
    bool created;
    uint32_t expectedLevels;
    const char* warning;
  };
  // Limited NPOT takes a non-power-of-two size only up to maxNPOTTextureSize and with one level,
  // refusing silently above it; a side of 0 counts as not a power of two. A full chain is one
  // level per halving of the longer side plus one: 512 gives 10, 256 gives 9. Without pixels one
  // level is made, asked levels are capped by the chain (4 x 4 has 3), and 8192 is refused without
  // a warning.
  const Case cases[] = {
      {"300x200 without NPOT", false, false, 4096, 300, 200, 0, true, false, 0,
       "Graphic device does not support non power of two textures"},
      {"300x200 limited, under the NPOT limit", true, false, 512, 300, 200, 0, true, true, 1, nullptr},
      {"300x200 limited, over the NPOT limit", true, false, 256, 300, 200, 0, true, false, 0, nullptr},
      {"width 0 is not a power of two", false, false, 4096, 0, 8, 0, true, false, 0,
       "Graphic device does not support non power of two textures"},
      {"1x1 full chain", true, true, 4096, 1, 1, 0, true, true, 1, nullptr},
      {"512x128 full chain", true, true, 4096, 512, 128, 0, true, true, 10, nullptr},
      {"256x64 full chain", true, true, 4096, 256, 64, 0, true, true, 9, nullptr},
      {"no pixels: one level", true, true, 4096, 256, 64, 0, false, true, 1, nullptr},
      {"asked 3 levels", true, true, 4096, 16, 16, 3, true, true, 3, nullptr},
      {"asked more levels than the chain has", true, true, 4096, 4, 4, 9, true, true, 3, nullptr},
      {"above the maximum", true, true, 4096, 8192, 8, 0, false, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    Caps().limitedNPOT = c.limited;
    Caps().fullNPOT = c.full;
    Caps().maxNPOTTextureSize = c.maxNPOT;
    // One spare byte keeps the buffer non-empty when a side is 0, so withPixels still hands over a
    // real pointer.
    const Bytes pixels(size_t(c.width) * c.height * 3 + 1, 0x40);
    LogCapture log;
    EXPECT_EQ(texture_->Create(kGFXPixelFormatRGB, 0, 0, c.width, c.height, 1, c.withPixels ? pixels.data() : nullptr,
                               c.levels, 0),
              c.created)
        << c.what;
    EXPECT_EQ(texture_->GetMipmapLevels(), c.expectedLevels) << c.what;
    if (c.warning) {
      EXPECT_EQ(log.Warnings(), std::vector<std::string>{c.warning}) << c.what;
    } else {
      EXPECT_TRUE(log.Warnings().empty()) << c.what;
    }
    if (c.created) {
      EXPECT_EQ(texture_->GetWidth(), c.width);
      // The kind flag is set only when a side is not a power of two.
      EXPECT_EQ(texture_->GetKind() & GFXTexture::kKindNonPowerOfTwo,
                (GFXTexture::IsPowerOfTwo(c.width) && GFXTexture::IsPowerOfTwo(c.height)) ? 0 : 1)
          << c.what;
    } else {
      // A refused creation leaves no format, no width and no device object.
      EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatNone) << c.what;
      EXPECT_EQ(texture_->GetWidth(), 0u) << c.what;
      EXPECT_EQ(texture_->GetDeviceTexture(), 0u) << c.what;
    }
    texture_->Unload();
  }
  // Every Unload returned its device object, so none remain.
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
}

TEST_F(GFXTextureTest, GeneratedChainIsTheBoxMeanOfEachLevel) {
  // RGBA with a device that prefers BGRA: converted first, then the chain.
  Caps().bgra = true;
  Caps().preferredRGBAFormat = kGFXPixelFormatBGRA;
  const uint32_t width = 16, height = 4;
  const Bytes rgba = Pattern(width * height * 4, 3);
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatRGBA, 0, 0, width, height, 1, rgba.data(), 0, 0));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatBGRA);
  // 16 x 4 halves to 8 x 2, 4 x 1, 2 x 1 and 1 x 1: five levels, counted on the longer side.
  ASSERT_EQ(texture_->GetMipmapLevels(), 5u);
  Bytes expected(rgba.size());
  // Swapping bytes 0 and 2 of each pixel turns RGBA into BGRA; green and alpha stay in place.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    expected[i] = rgba[i + 2];
    expected[i + 1] = rgba[i + 1];
    expected[i + 2] = rgba[i];
    expected[i + 3] = rgba[i + 3];
  }
  uint32_t w = width, h = height;
  for (uint32_t level = 0; level < 5; ++level) {
    EXPECT_EQ(Level(level), expected) << "level " << level;
    // Each expected level is the box mean of the previous expected one, so the texture has to
    // build every level from the one above with the same truncation.
    expected = HalveImage(expected, w, h, 4);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
}

TEST_F(GFXTextureTest, RGBOnItsPreferredFormatIsUploadedAsGiven) {
  const Bytes rgb = Pattern(8 * 8 * 3, 5);
  // The capabilities are left as the fixture set them; with 1 level asked, the RGB bytes reach the
  // device unchanged and no chain is generated.
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatRGB, 0, 0, 8, 8, 1, rgb.data(), 1, 0));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatRGB);
  EXPECT_EQ(Level(0), rgb);
}

TEST_F(GFXTextureTest, DXT5WithoutS3TCBecomesADecodedRGBAChain) {
  Caps().s3tc = false;
  // One 4x4 DXT5 block per 4x4 tile: alpha 0..255 ramp, two colours.
  const uint32_t width = 8, height = 8;
  // Four 16-byte blocks cover the 8 x 8 image as 2 x 2 tiles; the blocks differ from each other in
  // one byte.
  Bytes blocks(4 * 16);
  for (int i = 0; i < 4; ++i) {
    const uint8_t block[16] = {255,  0,    0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x00, uint8_t(0xF8 - i * 8),
                               0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1};
    std::memcpy(&blocks[i * 16], block, sizeof(block));
  }
  // With S3TC off the blocks are decoded, and the 2 asked levels are built from the decoded RGBA.
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatDXT5, 0, 0, width, height, 1, blocks.data(), 2, 0));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatRGBA);
  ASSERT_EQ(texture_->GetMipmapLevels(), 2u);
  Bytes decoded(width * height * 4);
  ASSERT_TRUE(ImageUtils::DecodeDXT5(width, height, blocks.data(), uint32_t(blocks.size()), decoded.data(), 3));
  EXPECT_EQ(Level(0), decoded);
  // Level 1 is the box mean of the decoded image, so the chain is generated after decoding rather
  // than taken from compressed data.
  EXPECT_EQ(Level(1), HalveImage(decoded, width, height, 4));
}

TEST_F(GFXTextureTest, CompressedDataStaysCompressedWithS3TC) {
  Caps().s3tc = true;
  Caps().keepTextureCopies = true;
  // 8x8 DXT1 with 4 levels: the true chain is 32 + 8 + 8 + 8 bytes, more
  // than the 3/8-byte-per-pixel estimate gives.
  const Bytes chain = Pattern(56, 9);
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatDXT1, 0, 0, 8, 8, 1, chain.data(), 4, 0));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatDXT1);
  EXPECT_EQ(texture_->GetMipmapLevels(), 4u);
  // The last 8 bytes of the caller's chain are the 1 x 1 level, one whole DXT1 block.
  EXPECT_EQ(Level(3), Bytes(chain.end() - 8, chain.end()));
  ASSERT_NE(texture_->GetCPUCopy(), nullptr);
  // The CPU copy is sized by the exact chain, 56 bytes.
  EXPECT_EQ(GFXTexture::GetPixelDataSize(texture_->GetCPUCopy()), 56u);
  EXPECT_EQ(Bytes(texture_->GetCPUCopy(), texture_->GetCPUCopy() + 56), chain);
}

TEST_F(GFXTextureTest, ExactChainSizes) {
  struct Case {
    GFXPixelFormat format;
    uint32_t width, height, levels, bytes;
  };
  // DXT1 counts 4 x 4 blocks of 8 bytes and rounds partial blocks up: 1024 x 1 takes 256 blocks,
  // and the 4, 2 and 1 wide levels take one each. DXT5 and ATC RGBA use 16-byte blocks, ETC1
  // 8-byte ones. PVRTC starts at 8 x 8 for 4 bits per pixel and 16 x 8 for 2, so 4 x 4 RGB4 and 8
  // x 8 RGBA2 are both 32 bytes.
  const Case cases[] = {
      {kGFXPixelFormatDXT1, 1024, 1, 11, 256 * 8 + 128 * 8 + 64 * 8 + 32 * 8 + 16 * 8 + 8 * 8 + 4 * 8 + 2 * 8 + 8 * 3},
      {kGFXPixelFormatDXT1, 4, 4, 3, 24},
      {kGFXPixelFormatDXT5, 8, 8, 2, 64 + 16},
      {kGFXPixelFormatETC1, 16, 16, 1, 128},
      {kGFXPixelFormatATC_RGBA, 16, 16, 1, 256},
      {kGFXPixelFormatPVRTC_RGB4, 4, 4, 1, 32},
      {kGFXPixelFormatPVRTC_RGBA2, 32, 32, 1, 256},
      {kGFXPixelFormatPVRTC_RGBA2, 8, 8, 1, 32},
      {kGFXPixelFormatRGBA, 256, 64, 9, 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 4},
      {kGFXPixelFormatR4G4B4A4, 4, 4, 1, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GFXTexture::GetChainDataSize(c.format, c.width, c.height, c.levels), c.bytes)
        << int(c.format) << " " << c.width << "x" << c.height;
    EXPECT_EQ(GFXTexture::GetLevelsInData(c.format, c.width, c.height, c.levels, c.bytes), c.levels);
    // One byte short of the chain leaves the last level incomplete, so exactly one level fewer is
    // found in the data.
    EXPECT_EQ(GFXTexture::GetLevelsInData(c.format, c.width, c.height, c.levels, c.bytes - 1), c.levels - 1);
  }
  // 65535 x 65535 x 4 is about 1.7e10, more than 2^32, and the size comes back as 0 rather than a
  // wrapped value.
  EXPECT_EQ(GFXTexture::GetChainDataSize(kGFXPixelFormatRGBA, 65535, 65535, 1), 0u) << "does not fit 32 bits";
}

TEST_F(GFXTextureTest, MemoryAccountingFollowsTheDeviceObject) {
  const uint32_t before = Memory::GetGPUBytes();
  const Bytes rgba(256 * 256 * 4, 7);
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatRGBA, 0, 0, 256, 256, 1, rgba.data(), 9, 0));
  // Nine levels from 256 x 256 RGBA: 262144 + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 =
  // 349524 bytes, counted both by the texture and in the GPU total.
  EXPECT_EQ(texture_->GetDataMemorySize(), 349524u);
  EXPECT_EQ(Memory::GetGPUBytes() - before, 349524u);
  texture_->Unload();
  // Unload gives back exactly what creation added.
  EXPECT_EQ(Memory::GetGPUBytes(), before);
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
}

TEST_F(GFXTextureTest, CopiesOnlyForTexturesMadeAtRunTime) {
  Caps().keepTextureCopies = true;
  // 256 x 64 RGBA: the last levels are larger than the quarter rule says.
  const Bytes rgba = Pattern(256 * 64 * 4, 11);
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatRGBA, 0, 0, 256, 64, 1, rgba.data(), 0, 0));
  ASSERT_NE(texture_->GetCPUCopy(), nullptr);
  // The 4 x 1, 2 x 1 and 1 x 1 levels take 16, 8 and 4 bytes, more than a quarter of the level
  // above, so only the exact chain size matches.
  const uint32_t size = GFXTexture::GetPixelDataSize(texture_->GetCPUCopy());
  EXPECT_EQ(size, GFXTexture::GetChainDataSize(kGFXPixelFormatRGBA, 256, 64, 9));
  Bytes uploaded;
  for (uint32_t level = 0; level < 9; ++level) {
    const Bytes l = Level(level);
    uploaded.insert(uploaded.end(), l.begin(), l.end());
  }
  // The copy holds the levels exactly as uploaded, one after the other.
  EXPECT_EQ(Bytes(texture_->GetCPUCopy(), texture_->GetCPUCopy() + size), uploaded);

  // A named texture keeps no CPU copy even with keepTextureCopies on; the flag is cleared again
  // afterwards.
  texture_->SetFlags(Resource::kFlagNamed);
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatRGBA, 0, 0, 256, 64, 1, rgba.data(), 0, 0));
  EXPECT_EQ(texture_->GetCPUCopy(), nullptr);
  texture_->ClearFlags(Resource::kFlagNamed);
}

TEST_F(GFXTextureTest, Creators) {
  Caps().preferredRGBAFormat = kGFXPixelFormatRGBA;
  struct Case {
    const char* what;
    // Each creator is wrapped to one signature: a fixed 4 x 4 size, the case's usage and optional
    // pixels.
    bool (*create)(GFXTexture*, uint8_t usage, const void* pixels);
    uint8_t usage;
    bool withPixels;
    bool created;
    GFXPixelFormat format;
    bool renderBuffer;
    uint8_t fill;  // expected level-0 byte; 0 for no data
    uint32_t levels = 1;
  };
  auto depth16 = [](GFXTexture* t, uint8_t usage, const void*) { return t->CreateDepth16(4, 4, 1, usage, 0, 0); };
  auto depth24 = [](GFXTexture* t, uint8_t usage, const void*) { return t->CreateDepth24(4, 4, 1, usage, 0, 0); };
  auto rgb = [](GFXTexture* t, uint8_t usage, const void* p) { return t->CreateRGB(4, 4, 1, usage, 0, 0, p); };
  auto rgba = [](GFXTexture* t, uint8_t usage, const void* p) { return t->CreateRGBA(4, 4, 1, usage, 0, 0, p); };
  auto rgb16 = [](GFXTexture* t, uint8_t usage, const void* p) {
    return t->CreateRGB16(4, 4, 1, usage, 0, 0, p, kGFXPixelFormatR5G6B5, 1);
  };
  auto la = [](GFXTexture* t, uint8_t usage, const void* p) {
    return t->CreateLuminanceAlpha(4, 4, 1, usage, 0, 0, p, 1);
  };
  auto alpha = [](GFXTexture* t, uint8_t usage, const void* p) { return t->CreateAlpha(4, 4, 1, usage, 0, 0, p, 1); };
  // Usage 3 makes depth a render buffer and 2 a texture, while 4 is refused; RGB and alpha refuse
  // 3. Colour textures without pixels are filled white in one level. Given pixels with usage 0 or
  // 1 get the full 3-level chain of 4 x 4, but the usage-2 RGBA attachment gets zero bytes despite
  // its pixels.
  const Case cases[] = {
      {"depth16 render buffer", depth16, 3, false, true, kGFXPixelFormatDepth16, true, 0},
      {"depth24 render buffer", depth24, 3, false, true, kGFXPixelFormatDepth24, true, 0},
      {"depth16 attachment", depth16, 2, false, true, kGFXPixelFormatDepth16, false, 0},
      {"depth16 usage 4", depth16, 4, false, false, kGFXPixelFormatNone, false, 0},
      {"rgb white", rgb, 0, false, true, kGFXPixelFormatRGB, false, 0xFF},
      {"rgb given", rgb, 0, true, true, kGFXPixelFormatRGB, false, 0x33, 3},
      {"rgb usage 3", rgb, 3, false, false, kGFXPixelFormatNone, false, 0},
      {"rgba attachment", rgba, 2, true, true, kGFXPixelFormatRGBA, false, 0},
      {"rgba pixel map keeps its pixels", rgba, 1, true, true, kGFXPixelFormatRGBA, false, 0x33, 3},
      {"rgba white", rgba, 0, false, true, kGFXPixelFormatRGBA, false, 0xFF},
      {"rgb16 white", rgb16, 0, false, true, kGFXPixelFormatR5G6B5, false, 0xFF},
      {"luminance-alpha white", la, 0, false, true, kGFXPixelFormatLuminanceAlpha, false, 0xFF},
      {"alpha given", alpha, 0, true, true, kGFXPixelFormatAlpha, false, 0x33},
      {"alpha usage 3", alpha, 3, false, false, kGFXPixelFormatNone, false, 0},
  };
  // 64 bytes of 0x33 cover the largest 4 x 4 level, the RGBA one.
  const Bytes given(4 * 4 * 4, 0x33);
  for (const Case& c : cases) {
    EXPECT_EQ(c.create(texture_, c.usage, c.withPixels ? given.data() : nullptr), c.created) << c.what;
    EXPECT_EQ(texture_->GetFormat(), c.format) << c.what;
    if (c.created) {
      GFXDevice::TextureInfo info;
      ASSERT_TRUE(device_->GetTextureInfo(texture_->GetDeviceTexture(), info)) << c.what;
      EXPECT_EQ(info.renderBuffer, c.renderBuffer) << c.what;
      EXPECT_EQ(texture_->GetMipmapLevels(), c.levels) << c.what;
      if (!c.renderBuffer) {
        const Bytes level = Level(0);
        // The whole level holds the fill byte and has 16 pixels' worth of bytes for its format.
        EXPECT_EQ(level, Bytes(level.size(), c.fill)) << c.what;
        EXPECT_EQ(level.size(), 16u * GFXTexture::GetBytesPerPixel(c.format)) << c.what;
      }
    }
    texture_->Unload();
  }
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
}

TEST_F(GFXTextureTest, UpdatePixels) {
  Caps().keepTextureCopies = true;
  const Bytes rgb = Pattern(4 * 4 * 3, 1);
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatRGB, 0, 0, 4, 4, 1, rgb.data(), 0, 0));
  // 4 x 4 RGB with the full chain has levels of 48, 12 and 3 bytes.
  ASSERT_EQ(texture_->GetMipmapLevels(), 3u);

  // Mode 1: a rectangle of level 0.
  const uint8_t patch[6] = {1, 2, 3, 4, 5, 6};
  // A 2 x 1 rectangle at x 2, y 3 lands at byte (3 x 4 + 2) x 3 = 42 of level 0 and spans 6 bytes.
  ASSERT_TRUE(texture_->UpdatePixels(patch, 2, 3, 2, 1, 1));
  Bytes expected = Level(0);
  EXPECT_EQ(Bytes(expected.begin() + (3 * 4 + 2) * 3, expected.begin() + (3 * 4 + 2) * 3 + 6), Bytes(patch, patch + 6));

  // Whole levels: the chain read one level after the other.
  const Bytes chain = Pattern(48 + 12 + 3, 2);
  // Mode 0 takes the whole chain, 63 bytes split as 48, 12 and 3 across the levels, and the CPU
  // copy takes the same bytes.
  ASSERT_TRUE(texture_->UpdatePixels(chain.data(), 0, 0, 0, 0, 0));
  EXPECT_EQ(Level(0), Bytes(chain.begin(), chain.begin() + 48));
  EXPECT_EQ(Level(1), Bytes(chain.begin() + 48, chain.begin() + 60));
  EXPECT_EQ(Level(2), Bytes(chain.begin() + 60, chain.end()));
  ASSERT_NE(texture_->GetCPUCopy(), nullptr);
  EXPECT_EQ(Bytes(texture_->GetCPUCopy(), texture_->GetCPUCopy() + 63), chain);

  // Mode 2 uploads only the first two levels.
  const Bytes other = Pattern(63, 3);
  ASSERT_TRUE(texture_->UpdatePixels(other.data(), 0, 0, 0, 0, 2));
  EXPECT_EQ(Level(1), Bytes(other.begin() + 48, other.begin() + 60));
  // Level 2 still holds the earlier chain, because mode 2 stops after two levels.
  EXPECT_EQ(Level(2), Bytes(chain.begin() + 60, chain.end()));

  // A rectangle in another mode, or null pixels.
  EXPECT_FALSE(texture_->UpdatePixels(patch, 1, 1, 1, 1, 0));
  EXPECT_FALSE(texture_->UpdatePixels(nullptr, 0, 0, 0, 0, 1));
}

// A whole-image update in mode 1 brings level 0 alone: the CPU copy takes
// that level and reads nothing beyond it (the pixels are exactly one level).
TEST_F(GFXTextureTest, WholeUpdateOfLevelZeroReadsOnlyThatLevel) {
  Caps().keepTextureCopies = true;
  const Bytes rgba = Pattern(8 * 8 * 4, 4);
  ASSERT_TRUE(texture_->Create(kGFXPixelFormatRGBA, 0, 0, 8, 8, 1, rgba.data(), 0, 0));
  ASSERT_EQ(texture_->GetMipmapLevels(), 4u);
  // The copy before the update: 256 + 64 + 16 + 4 bytes for the 8, 4, 2 and 1 pixel squares.
  const Bytes before(texture_->GetCPUCopy(), texture_->GetCPUCopy() + 256 + 64 + 16 + 4);
  const Bytes level0 = Pattern(8 * 8 * 4, 5);
  ASSERT_TRUE(texture_->UpdatePixels(level0.data(), 0, 0, 0, 0, 1));
  EXPECT_EQ(Level(0), level0);
  EXPECT_EQ(Bytes(texture_->GetCPUCopy(), texture_->GetCPUCopy() + 256), level0);
  // The lower levels of the copy are not regenerated from the new level 0; they keep their earlier
  // bytes.
  EXPECT_EQ(Bytes(texture_->GetCPUCopy() + 256, texture_->GetCPUCopy() + before.size()),
            Bytes(before.begin() + 256, before.end()));
}

// Luminance and alpha pixels hand level 0 only, like RGB: their chain is
// generated, never read past the caller's pixels.
TEST_F(GFXTextureTest, LuminanceAndAlphaChainsAreGenerated) {
  const struct {
    GFXPixelFormat format;
    uint32_t bpp;
  } cases[] = {{kGFXPixelFormatAlpha, 1}, {kGFXPixelFormatLuminance, 1}, {kGFXPixelFormatLuminanceAlpha, 2}};
  for (const auto& c : cases) {
    // The format value doubles as the seed, so each format gets its own bytes.
    const Bytes level0 = Pattern(16 * 8 * c.bpp, c.format);
    ASSERT_TRUE(texture_->Create(c.format, 0, 0, 16, 8, 1, level0.data(), 0, 0)) << int(c.format);
    // 16 x 8 gives five levels, 16, 8, 4, 2 and 1 along the longer side.
    ASSERT_EQ(texture_->GetMipmapLevels(), 5u);
    Bytes expected = level0;
    uint32_t width = 16, height = 8;
    for (uint32_t level = 0; level < 5; ++level) {
      EXPECT_EQ(Level(level), expected) << int(c.format) << " level " << level;
      expected = HalveImage(expected, width, height, c.bpp);
      width = width > 1 ? width / 2 : 1;
      height = height > 1 ? height / 2 : 1;
    }
  }
  // The creators' default asks for the full chain too.
  const Bytes alpha = Pattern(32 * 32, 9);
  ASSERT_TRUE(texture_->CreateAlpha(32, 32, 1, 0, 0, 0, alpha.data()));
  // 32 x 32 gives six levels, 32 down to 1.
  EXPECT_EQ(texture_->GetMipmapLevels(), 6u);
  EXPECT_EQ(Level(0), alpha);
}

TEST_F(GFXTextureTest, UpdatePixelsRefusesFormatsWithoutByteUpdates) {
  Caps().s3tc = true;
  Caps().pvrtc = true;
  struct Case {
    GFXPixelFormat format;
  };
  // 1024 bytes are more than any single 8 x 8 level of these formats needs; the largest is 2 bytes
  // per pixel, 128 bytes.
  const Bytes data(1024, 0);
  for (GFXPixelFormat format : {kGFXPixelFormatDXT1, kGFXPixelFormatDXT5, kGFXPixelFormatPVRTC_RGB4,
                                kGFXPixelFormatR5G6B5, kGFXPixelFormatDepth16}) {
    ASSERT_TRUE(texture_->Create(format, 0, 0, 8, 8, 1, data.data(), 1, 0)) << int(format);
    EXPECT_FALSE(texture_->UpdatePixels(data.data(), 0, 0, 0, 0, 1)) << int(format);
    texture_->Unload();
  }
  // After the last Unload there is no texture to update, and the call fails.
  EXPECT_FALSE(texture_->UpdatePixels(data.data(), 0, 0, 0, 0, 1)) << "no texture";
}

TEST_F(GFXTextureTest, VolumeTexturesAreRefused) {
  const Bytes rgb(4 * 4 * 2 * 3, 1);
  // A depth of 2 asks for a volume texture; nothing is created on the device.
  EXPECT_FALSE(texture_->Create(kGFXPixelFormatRGB, 0, 1, 4, 4, 2, rgb.data(), 0, 0));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatNone);
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
}

TEST_F(GFXTextureTest, FailedMipmapBufferIsReported) {
  const Bytes rgb(8 * 8 * 3, 1);
  // Warm what the creation allocates lazily, then refuse the chain buffer.
  Memory::FailNextAllocations(1);
  LogCapture log;
  EXPECT_FALSE(texture_->Create(kGFXPixelFormatRGB, 0, 0, 8, 8, 1, rgb.data(), 0, 0));
  // Resetting to 0 lets TearDown and the later tests allocate normally.
  Memory::FailNextAllocations(0);
  // The failure is logged as an error, not a warning, and leaves the texture without a format.
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"Could not allocate memory for texture (8x8)"});
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatNone);
}

}  // namespace

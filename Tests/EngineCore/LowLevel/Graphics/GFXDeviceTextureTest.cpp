// The device's texture members: pixel format conversion, what creation
// refuses, and the store that keeps uploaded levels for read-back.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using Bytes = std::vector<uint8_t>;

// Channel order of every 8-bit format, spelled out independently of the
// device's tables.
const char* OrderOf(int format) {
  // Indexed by the numeric pixel format. Codes 3 and 4, 5 and 6, 7 and 8, and 9 and 10 share a
  // byte order, so the conversion test expects each pair to act as one layout; callers pass only
  // codes 1 to 10.
  static const char* const kOrders[] = {"",     "RGB",  "BGR",  "RGBA", "RGBA", "BGRA",
                                        "BGRA", "ARGB", "ARGB", "ABGR", "ABGR"};
  return kOrders[format];
}

// Lays out each pixel in the given order by taking, for every letter, the channel at that letter's
// position in "RGBA". For example, order "BGR" turns {1, 2, 3, 4} into 3, 2, 1, so a three-letter
// order drops alpha.
Bytes Encode(const char* order, const std::vector<std::array<uint8_t, 4>>& rgba) {
  Bytes out;
  for (const auto& pixel : rgba) {
    for (const char* c = order; *c; ++c) {
      out.push_back(pixel[std::string("RGBA").find(*c)]);
    }
  }
  return out;
}

// Converts a 3 x 1 image between all 100 ordered pairs of the codes 1 to 10, each code to itself
// included. Each pair is converted once into a separate buffer and once in place.
TEST(GFXDeviceTextureConvert, EveryPairOfEightBitFormats) {
  // Every channel of every pixel holds a different value, so a swapped channel changes the output.
  // No alpha is 255, so a wrongly added opaque alpha shows as well.
  const std::vector<std::array<uint8_t, 4>> pixels = {{1, 2, 3, 4}, {250, 128, 0, 77}, {9, 8, 7, 6}};
  for (int from = 1; from <= 10; ++from) {
    for (int to = 1; to <= 10; ++to) {
      const Bytes source = Encode(OrderOf(from), pixels);
      // Widening adds opaque alpha; narrowing drops it.
      std::vector<std::array<uint8_t, 4>> expectedPixels = pixels;
      // A three-letter source carries no alpha, so the expected pixels get 255 there. When the
      // target also has three channels, Encode drops that value again.
      if (std::strlen(OrderOf(from)) == 3) {
        for (auto& p : expectedPixels) p[3] = 255;
      }
      const Bytes expected = Encode(OrderOf(to), expectedPixels);
      // The 0xCD fill marks any byte the conversion left untouched.
      Bytes out(expected.size(), 0xCD);
      ASSERT_TRUE(
          GFXDevice::ConvertPixelFormat(3, 1, source.data(), GFXPixelFormat(from), out.data(), GFXPixelFormat(to)));
      EXPECT_EQ(out, expected) << from << " -> " << to;

      // In place: the buffer holds the larger of the two layouts.
      Bytes inPlace(12, 0xCD);
      // Twelve bytes is 3 pixels x 4 bytes, the widest layout, so widening from 9 bytes still
      // fits; only the first expected.size() bytes are compared afterwards.
      std::memcpy(inPlace.data(), source.data(), source.size());
      ASSERT_TRUE(GFXDevice::ConvertPixelFormat(3, 1, inPlace.data(), GFXPixelFormat(from), inPlace.data(),
                                                GFXPixelFormat(to)));
      EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + expected.size()), expected)
          << "in place " << from << " -> " << to;
    }
  }
}

// Zero and codes above 10 are refused on either side of the conversion, as are a null source and a
// null destination.
TEST(GFXDeviceTextureConvert, RefusesOtherFormatsAndNullBuffers) {
  uint8_t a[16] = {};
  uint8_t b[16] = {};
  for (int other : {0, 11, 22, 31, 32, 33}) {
    EXPECT_FALSE(GFXDevice::ConvertPixelFormat(1, 1, a, GFXPixelFormat(other), b, kGFXPixelFormatRGB)) << other;
    EXPECT_FALSE(GFXDevice::ConvertPixelFormat(1, 1, a, kGFXPixelFormatRGB, b, GFXPixelFormat(other))) << other;
  }
  EXPECT_FALSE(GFXDevice::ConvertPixelFormat(1, 1, nullptr, kGFXPixelFormatRGB, b, kGFXPixelFormatRGBA));
  EXPECT_FALSE(GFXDevice::ConvertPixelFormat(1, 1, a, kGFXPixelFormatRGB, nullptr, kGFXPixelFormatRGBA));
}

class GFXDeviceTextureTest : public ::testing::Test {
 protected:
  // Every fixture test works on an initialised 64 x 64 device; a device that was never initialised
  // creates nothing.
  void SetUp() override { ASSERT_TRUE(device_.Initialize(64, 64)); }

  // Passes 0 for the remaining numeric arguments and drops the two extra outputs, so tests see
  // only the returned flag and the name.
  bool Create(GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t levels, const void* data,
              GFXPixelFormat dataFormat, uint32_t& name) {
    uint32_t aux = 0, aux2 = 0;
    return device_.CreateTexture(name, format, width, height, levels, 0, 0, data, dataFormat, aux, aux2, 0);
  }

  GFXDevice device_;
};

// Each case edits the capabilities, tries one creation, and then checks both the result and the
// name left behind.
TEST_F(GFXDeviceTextureTest, CreationRefusesWhatTheDriverRefuses) {
  struct Case {
    const char* what;
    void (*setup)(GFXDevice::Capabilities&);
    GFXPixelFormat format;
    uint32_t width, height, levels;
    bool withData;
    GFXPixelFormat dataFormat;
    bool accepted;
  };
  // Leaves the capabilities as Initialize set them.
  auto none = [](GFXDevice::Capabilities&) {};
  const Case cases[] = {
      {"plain RGB", none, kGFXPixelFormatRGB, 8, 8, 1, true, kGFXPixelFormatRGB, true},
      {"no width", none, kGFXPixelFormatRGB, 0, 8, 1, false, kGFXPixelFormatRGB, false},
      {"no height", none, kGFXPixelFormatRGB, 8, 0, 1, false, kGFXPixelFormatRGB, false},
      {"levels without mipmaps", [](GFXDevice::Capabilities& c) { c.mipmaps = false; }, kGFXPixelFormatRGB, 8, 8, 2,
       true, kGFXPixelFormatRGB, false},
      {"NPOT without support",
       [](GFXDevice::Capabilities& c) {
         // A width of 6 is not a power of two, and with both flags off no such size is allowed.
         c.fullNPOT = false;
         c.limitedNPOT = false;
       },
       kGFXPixelFormatRGB, 6, 8, 1, false, kGFXPixelFormatRGB, false},
      {"NPOT limited, one level", [](GFXDevice::Capabilities& c) { c.fullNPOT = false; }, kGFXPixelFormatRGB, 6, 8, 1,
       false, kGFXPixelFormatRGB, true},
      {"NPOT limited, two levels", [](GFXDevice::Capabilities& c) { c.fullNPOT = false; }, kGFXPixelFormatRGB, 6, 8, 2,
       false, kGFXPixelFormatRGB, false},
      {"NPOT limited above its own limit",
       [](GFXDevice::Capabilities& c) {
         // limitedNPOT keeps its value from Initialize, which the one-level case shows is enough
         // to accept 6 x 8; here the width of 6 passes the limit of 4.
         c.fullNPOT = false;
         c.maxNPOTTextureSize = 4;
       },
       kGFXPixelFormatRGB, 6, 2, 1, false, kGFXPixelFormatRGB, false},
      {"above the maximum", [](GFXDevice::Capabilities& c) { c.maxTextureSize = 16; }, kGFXPixelFormatRGB, 32, 8, 1,
       false, kGFXPixelFormatRGB, false},
      {"BGR", none, kGFXPixelFormatBGR, 8, 8, 1, false, kGFXPixelFormatBGR, false},
      {"second RGBA code", none, kGFXPixelFormatRGBA2, 8, 8, 1, false, kGFXPixelFormatRGBA2, false},
      {"reserved", none, kGFXPixelFormatReserved24, 8, 8, 1, false, kGFXPixelFormatReserved24, false},
      {"BGRA without the extension", none, kGFXPixelFormatBGRA, 8, 8, 1, false, kGFXPixelFormatBGRA, false},
      {"BGRA with it", [](GFXDevice::Capabilities& c) { c.bgra = true; }, kGFXPixelFormatBGRA, 8, 8, 1, false,
       kGFXPixelFormatBGRA, true},
      {"DXT1 without S3TC", none, kGFXPixelFormatDXT1, 8, 8, 1, false, kGFXPixelFormatDXT1, false},
      {"DXT1 with S3TC", [](GFXDevice::Capabilities& c) { c.s3tc = true; }, kGFXPixelFormatDXT1, 8, 8, 1, true,
       kGFXPixelFormatDXT1, true},
      {"PVRTC without support", none, kGFXPixelFormatPVRTC_RGB4, 8, 8, 1, false, kGFXPixelFormatPVRTC_RGB4, false},
      {"ETC1 with support", [](GFXDevice::Capabilities& c) { c.etc1 = true; }, kGFXPixelFormatETC1, 8, 8, 1, true,
       kGFXPixelFormatETC1, true},
      {"ATC without support", none, kGFXPixelFormatATC_RGB, 8, 8, 1, false, kGFXPixelFormatATC_RGB, false},
      {"depth without depth textures", [](GFXDevice::Capabilities& c) { c.depthTextures = false; },
       kGFXPixelFormatDepth16, 8, 8, 1, false, kGFXPixelFormatDepth16, false},
      {"alpha without alpha textures", [](GFXDevice::Capabilities& c) { c.alphaTextures = false; },
       kGFXPixelFormatAlpha, 8, 8, 1, true, kGFXPixelFormatAlpha, false},
      {"data format differs", none, kGFXPixelFormatRGBA, 8, 8, 1, true, kGFXPixelFormatRGB, false},
  };
  // 512 bytes, twice one 8 x 8 level at four bytes a pixel, which is enough for every case that
  // passes data (8 x 8 RGB with two levels needs 192 + 48).
  const Bytes data(8 * 8 * 4 * 2, 0x5A);
  for (const Case& c : cases) {
    // The capabilities are copied before each case and written back at its end, so one case's
    // edits never reach the next.
    GFXDevice::Capabilities saved = device_.GetCapabilities();
    c.setup(device_.GetCapabilities());
    // A non-zero starting name shows that a refused creation resets it to 0.
    uint32_t name = 77;
    const bool created =
        Create(c.format, c.width, c.height, c.levels, c.withData ? data.data() : nullptr, c.dataFormat, name);
    EXPECT_EQ(created, c.accepted) << c.what;
    if (created) {
      EXPECT_NE(name, 0u) << c.what;
      // DestroyTexture zeroes the name it is given, so the check below holds in both branches.
      device_.DestroyTexture(name);
    } else {
      EXPECT_EQ(name, 0u) << c.what;
    }
    EXPECT_EQ(name, 0u);
    device_.GetCapabilities() = saved;
  }
  // No texture object survives, refused creations included.
  EXPECT_EQ(device_.GetTextureObjectCount(), 0u);
}

TEST_F(GFXDeviceTextureTest, UninitialisedDeviceCreatesNothing) {
  // This device is never initialised, so both creations are expected to fail.
  GFXDevice cold;
  uint32_t name = 0, aux = 0, aux2 = 0;
  const uint8_t pixel[3] = {};
  EXPECT_FALSE(cold.CreateTexture(name, kGFXPixelFormatRGB, 1, 1, 1, 0, 0, pixel, kGFXPixelFormatRGB, aux, aux2, 0));
  EXPECT_FALSE(cold.CreateRenderBuffer(name, kGFXPixelFormatDepth16, 1, 1, aux2));
}

TEST_F(GFXDeviceTextureTest, StoreKeepsEveryLevelAndTakesRectangles) {
  // 4 x 2 RGB with two levels: 24 + 6 bytes.
  Bytes chain(30);
  // Each byte holds its own index, so a level copied from the wrong offset shows.
  for (size_t i = 0; i < chain.size(); ++i) chain[i] = uint8_t(i);
  uint32_t name = 0;
  ASSERT_TRUE(Create(kGFXPixelFormatRGB, 4, 2, 2, chain.data(), kGFXPixelFormatRGB, name));
  GFXDevice::TextureInfo info;
  ASSERT_TRUE(device_.GetTextureInfo(name, info));
  EXPECT_EQ(info.levels, 2u);
  uint32_t size = 0;
  const uint8_t* level0 = device_.GetTextureLevelData(name, 0, size);
  ASSERT_NE(level0, nullptr);
  EXPECT_EQ(Bytes(level0, level0 + size), Bytes(chain.begin(), chain.begin() + 24));
  const uint8_t* level1 = device_.GetTextureLevelData(name, 1, size);
  ASSERT_NE(level1, nullptr);
  EXPECT_EQ(Bytes(level1, level1 + size), Bytes(chain.begin() + 24, chain.end()));
  // Index 2 is past the two created levels and yields null.
  EXPECT_EQ(device_.GetTextureLevelData(name, 2, size), nullptr);

  // A 2 x 1 rectangle at (1, 1): packed rows whatever the row length says.
  const uint8_t patch[6] = {200, 201, 202, 203, 204, 205};
  // Writes to level 0 at origin (1, 1), 2 x 1 pixels, with a row length of 99 that the packed
  // patch ignores.
  ASSERT_TRUE(device_.UpdateTexture(name, 0, 1, 1, 2, 1, 99, patch, kGFXPixelFormatRGB));
  level0 = device_.GetTextureLevelData(name, 0, size);
  Bytes expected(chain.begin(), chain.begin() + 24);
  // Pixel (1, 1) of a 4-pixel-wide RGB level starts at (1 * 4 + 1) * 3 = 15, so bytes 15 to 20 are
  // replaced.
  std::memcpy(expected.data() + (1 * 4 + 1) * 3, patch, 6);
  EXPECT_EQ(Bytes(level0, level0 + size), expected);

  // Outside the level, another format, or a format the update cannot take.
  EXPECT_FALSE(device_.UpdateTexture(name, 0, 3, 1, 2, 1, 4, patch, kGFXPixelFormatRGB));
  // Level 1 is 2 x 1, so a 2 x 2 rectangle runs past its height.
  EXPECT_FALSE(device_.UpdateTexture(name, 1, 0, 0, 2, 2, 2, patch, kGFXPixelFormatRGB));
  // Level 2 does not exist.
  EXPECT_FALSE(device_.UpdateTexture(name, 2, 0, 0, 1, 1, 1, patch, kGFXPixelFormatRGB));
  // Data must be in the texture's own format, so RGBA into an RGB texture is refused.
  EXPECT_FALSE(device_.UpdateTexture(name, 0, 0, 0, 1, 1, 1, patch, kGFXPixelFormatRGBA));
  EXPECT_FALSE(device_.UpdateTexture(name, 0, 0, 0, 1, 1, 1, patch, kGFXPixelFormatBGR));
  // name + 1 names no texture.
  EXPECT_FALSE(device_.UpdateTexture(name + 1, 0, 0, 0, 1, 1, 1, patch, kGFXPixelFormatRGB));
  device_.DestroyTexture(name);
  // DestroyTexture cleared the caller's name.
  EXPECT_EQ(name, 0u);
}

TEST_F(GFXDeviceTextureTest, CompressedLevelsAreWholeBlocks) {
  // Without the S3TC flag, DXT1 creation is refused, as the table above shows.
  device_.GetCapabilities().s3tc = true;
  // 8 x 8 DXT1 with 4 levels: 32 + 8 + 8 + 8 bytes (levels below 4 x 4 are one block).
  Bytes chain(56);
  for (size_t i = 0; i < chain.size(); ++i) chain[i] = uint8_t(i * 3);
  uint32_t name = 0;
  ASSERT_TRUE(Create(kGFXPixelFormatDXT1, 8, 8, 4, chain.data(), kGFXPixelFormatDXT1, name));
  uint32_t size = 0;
  const uint8_t* last = device_.GetTextureLevelData(name, 3, size);
  ASSERT_NE(last, nullptr);
  // The 1 x 1 level still takes a whole 8-byte block.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(Bytes(last, last + 8), Bytes(chain.end() - 8, chain.end()));
  device_.DestroyTexture(name);
}

TEST_F(GFXDeviceTextureTest, DepthFormatsNeverTakeData) {
  const Bytes data(64 * 2, 0xFF);
  uint32_t name = 0;
  // Data is offered for a depth format, and creation still succeeds.
  ASSERT_TRUE(Create(kGFXPixelFormatDepth16, 8, 8, 1, data.data(), kGFXPixelFormatDepth16, name));
  uint32_t size = 0;
  const uint8_t* level = device_.GetTextureLevelData(name, 0, size);
  ASSERT_NE(level, nullptr);
  // The stored level is all zeros, so none of the 0xFF bytes were kept.
  EXPECT_EQ(Bytes(level, level + size), Bytes(size, 0));
  device_.DestroyTexture(name);
}

TEST_F(GFXDeviceTextureTest, RenderBuffersAndFramebuffers) {
  uint32_t depth24 = 0, depth16 = 0, aux2 = 5;
  ASSERT_TRUE(device_.CreateRenderBuffer(depth24, kGFXPixelFormatDepth24, 16, 16, aux2));
  // Although Depth32 is asked for, the check below expects this buffer to report 16 depth bits.
  ASSERT_TRUE(device_.CreateRenderBuffer(depth16, kGFXPixelFormatDepth32, 16, 16, aux2));
  GFXDevice::TextureInfo info;
  ASSERT_TRUE(device_.GetTextureInfo(depth24, info));
  EXPECT_TRUE(info.renderBuffer);
  EXPECT_EQ(info.depthBits, 24u);
  ASSERT_TRUE(device_.GetTextureInfo(depth16, info));
  EXPECT_EQ(info.depthBits, 16u);

  uint32_t color = 0;
  ASSERT_TRUE(Create(kGFXPixelFormatRGBA, 16, 16, 1, nullptr, kGFXPixelFormatRGBA, color));
  uint32_t framebuffer = 0;
  // Attaches the colour texture and the 24-bit render buffer; the third attachment is left empty.
  ASSERT_TRUE(device_.CreateFramebuffer(color, depth24, 0, framebuffer));
  EXPECT_EQ(device_.GetFramebufferColorTexture(framebuffer), color);
  uint32_t refused = 0;
  // A render buffer cannot serve as the colour attachment.
  EXPECT_FALSE(device_.CreateFramebuffer(depth16, 0, 0, refused)) << "a render buffer is no colour texture";
  // 999 is no render buffer, so the pair is refused.
  EXPECT_FALSE(device_.CreateFramebuffer(color, 999, 0, refused));
  // Destroying the framebuffer zeroes its name and leaves none alive.
  device_.DestroyFramebuffer(framebuffer);
  EXPECT_EQ(framebuffer, 0u);
  EXPECT_EQ(device_.GetFramebufferCount(), 0u);

  // A render buffer is not destroyed as a texture, nor the reverse.
  uint32_t alias = depth24;
  device_.DestroyTexture(alias);
  EXPECT_TRUE(device_.GetTextureInfo(depth24, info));
  device_.DestroyRenderBuffer(depth24, aux2);
  device_.DestroyRenderBuffer(depth16, aux2);
  device_.DestroyTexture(color);
  // Both render buffers and the colour texture are gone, so nothing leaked.
  EXPECT_EQ(device_.GetTextureObjectCount(), 0u);

  // Without framebuffer objects, render buffers are refused.
  device_.GetCapabilities().framebufferObjects = false;
  EXPECT_FALSE(device_.CreateRenderBuffer(depth24, kGFXPixelFormatDepth24, 16, 16, aux2));
}

}  // namespace

// The TGA texture loader: ImageMagick files, resizing to powers of two, the
// slice block of the developer area, and malformed files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "ImageCodecOracle.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;
using MiroviaImageOracle::Bytes;
using GFXTextureTestSupport::Concat;
using GFXTextureTestSupport::TextureFixture;

// Builds the 18-byte TGA header: ID length 0, the colour-map type, the image type, a zeroed
// colour-map specification, the x origin, a zero y origin, then width, height, pixel depth and
// descriptor, each 16-bit field little-endian. With the default descriptor 0 the rows are stored
// bottom row first.
Bytes Header(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor = 0,
             uint8_t colorMap = 0, uint16_t xOrigin = 0) {
  return {0, colorMap, type, 0, 0, 0, 0, 0, uint8_t(xOrigin), uint8_t(xOrigin >> 8), 0, 0, uint8_t(width),
          uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), depth, descriptor};
}

// The TGA 2.0 footer pointing at a developer area at `offset`.
Bytes Footer(uint32_t developerOffset) {
  // sizeof counts the terminating NUL, so the footer is 8 + 18 = 26 bytes: an extension offset of
  // 0, the developer offset, then the signature with its dot and NUL, as TGA 2.0 lays it out.
  const char signature[] = "TRUEVISION-XFILE.";
  Bytes footer(8 + sizeof(signature), 0);
  ByteOrder::WriteUInt32LE(&footer[4], developerOffset);
  std::memcpy(&footer[8], signature, sizeof(signature));
  return footer;
}

// Loads go through scratch files written under a per-process directory grouped as "t2tga".
class GFXTextureTGATest : public TextureFixture {
 protected:
  GFXTextureTGATest() : TextureFixture("t2tga") {}
};

}  // namespace

// The same picture stored from the top or from the bottom, raw or run-length,
// gives the same texture: Pillow's reading of the file, bottom row first.
TEST_F(GFXTextureTGATest, EveryLayoutGivesTheSameTexture) {
  LogCapture log;
  const struct {
    uint32_t channels;
    const char* options;
  } cases[] = {
      {3, "-flip -orient BottomLeft -compress None"},
      {4, "-flip -orient BottomLeft -compress RLE"},
      {3, "-orient TopLeft -compress RLE"},
      {4, "-orient TopLeft -compress None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.channels));
    const Bytes source = MiroviaImageOracle::MakeImage(64, 32, c.channels, 17, true);
    const Bytes file = MiroviaImageOracle::ConvertImage(64, 32, c.channels, source, c.options, "tga");
    uint32_t w = 0, h = 0;
    Bytes pillow;
    // Pillow is the reference decoder: the file must first decode back to the source, so a later
    // mismatch points at the loader rather than at the converter.
    ASSERT_TRUE(MiroviaImageOracle::PillowDecodeBytes(file, "tga", c.channels == 4 ? "RGBA" : "RGB", w, h, pillow));
    ASSERT_EQ(pillow, source);
    ASSERT_TRUE(texture_->LoadTGA(Write("made.tga", file)));
    EXPECT_EQ(texture_->GetFormat(), c.channels == 4 ? kGFXPixelFormatRGBA : kGFXPixelFormatRGB);
    EXPECT_EQ(texture_->GetWidth(), 64u);
    EXPECT_EQ(texture_->GetHeight(), 32u);
    // 64 x 32 gets the full chain down to 1 x 1, counted on the longer side: 64, 32, 16, 8, 4, 2,
    // 1 make seven levels.
    EXPECT_EQ(texture_->GetMipmapLevels(), 7u);
    // Whatever the file's orientation, level 0 holds the bottom row first, so the expected pixels
    // are the source with its rows reversed.
    EXPECT_EQ(Level0(), MiroviaImageOracle::FlipRows(source, 64, 32, c.channels));
  }
  EXPECT_TRUE(log.Warnings().empty());
}

TEST_F(GFXTextureTGATest, OtherSizesAreResampledToPowersOfTwo) {
  LogCapture log;
  const Bytes source = MiroviaImageOracle::MakeImage(100, 64, 3, 2);
  const Bytes file = MiroviaImageOracle::ConvertImage(100, 64, 3, source, "-flip -orient BottomLeft -compress None", "tga");
  const String path = Write("wide.tga", file);
  ASSERT_TRUE(texture_->LoadTGA(path));
  // Only the width changes: 100 rounds up to 128, while 64 is already a power of two.
  EXPECT_TRUE(log.HasWarning(std::string("Resizing texture '") + path.GetBuffer() + "' from 100x64 to 128x64"));
  EXPECT_EQ(texture_->GetWidth(), 128u);
  EXPECT_EQ(texture_->GetHeight(), 64u);
  const Bytes stored = MiroviaImageOracle::FlipRows(source, 100, 64, 3);
  Bytes resized(128 * 64 * 3);
  // The expected level is built with ImageUtils::Resize on the bottom-up rows, so the loader has
  // to resample the same way to match byte for byte.
  ImageUtils::Resize(100, 64, 3, stored.data(), 128, 64, resized.data());
  EXPECT_EQ(Level0(), resized);

  // Sides above the device's limit are halved: 3000 x 10 -> 4096 x 16 ->
  // 1024 x 16.
  device_->GetCapabilities().maxTextureSize = 1024;
  // Clearing keeps the next check to the warnings of the second load alone.
  log.Clear();
  // Type 2 is uncompressed true colour; 3000 x 10 x 3 bytes of 0x40 are exactly the pixel data the
  // 24-bit header claims.
  const Bytes big = Concat({Header(2, 3000, 10, 24), Bytes(3000 * 10 * 3, 0x40)});
  const String bigPath = Write("big.tga", big);
  ASSERT_TRUE(texture_->LoadTGA(bigPath));
  EXPECT_EQ(texture_->GetWidth(), 1024u);
  EXPECT_EQ(texture_->GetHeight(), 16u);
  EXPECT_TRUE(log.HasWarning(std::string("Resizing texture '") + bigPath.GetBuffer() + "' from 3000x10 to 1024x16"));
}

TEST_F(GFXTextureTGATest, DeveloperAreaSlices) {
  const Bytes pixels(4 * 8 * 3, 0x33);
  const Bytes image = Concat({Header(2, 4, 8, 24), pixels});
  // The developer area starts right after the pixels: 18 + 4 x 8 x 3 = 114 bytes in.
  const uint32_t area = uint32_t(image.size());
  // Cases differ in the sixth byte of the 7-byte block after the "QVXX" tag and in where the
  // footer points. "block cut by the end" points 20 bytes past the area, 6 bytes before the end of
  // the 140-byte file, too few for a block.
  const struct {
    const char* name;
    Bytes file;
    bool loads;
  } cases[] = {
      // A footer without the engine's block: one slice.
      {"footer, no block", Concat({image, Bytes(7, 0), Footer(area)}), true},
      {"block with 1 slice", Concat({image, Bytes{'Q', 'V', 'X', 'X', 0, 1, 0}, Footer(area)}), true},
      // A count of 0 would divide the height by 0: it counts as one slice.
      {"block with 0 slices", Concat({image, Bytes{'Q', 'V', 'X', 'X', 0, 0, 0}, Footer(area)}), true},
      {"offset past the end", Concat({image, Bytes{'Q', 'V', 'X', 'X', 0, 2, 0}, Footer(0xFFFFFFF0u)}), true},
      {"block cut by the end", Concat({image, Footer(area + 20)}), true},
      // Two slices ask for a volume texture, which the device refuses.
      {"block with 2 slices", Concat({image, Bytes{'Q', 'V', 'X', 'X', 0, 2, 0}, Footer(area)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses one file name; the Unload after each load keeps one case's texture out of
    // the next.
    EXPECT_EQ(texture_->LoadTGA(Write("slices.tga", c.file)), c.loads);
    if (c.loads) {
      // A single slice leaves the full height of 8 and a depth of 1.
      EXPECT_EQ(texture_->GetHeight(), 8u);
      EXPECT_EQ(texture_->GetDepth(), 1u);
    }
    texture_->Unload();
  }
}

TEST_F(GFXTextureTGATest, MalformedFilesAreRefusedWithTheirWarning) {
  LogCapture log;
  const Bytes pixels(2 * 2 * 3, 0x50);
  // "17 bytes" is one short of the header and "raw data cut" gives 11 of 12 pixel bytes. The run
  // packet 0x82 repeats one pixel three times, one short of 2 x 2; 0xFF repeats one 128 times
  // against 16384 x 16384 claimed. The format warnings carry the image type, or the colour-map
  // type and depth.
  const struct {
    const char* name;
    Bytes file;
    bool loads;
    std::string warning;  // "%s" stands for the path
  } cases[] = {
      {"empty file", Bytes(), false, "Invalid size image file : '%s'"},
      {"17 bytes", Bytes(17, 0), false, "Invalid size image file : '%s'"},
      {"colour-mapped type", Concat({Header(1, 2, 2, 24), pixels}), false, "Unknown TGA image format (1) : '%s'"},
      {"grey type", Concat({Header(3, 2, 2, 24), pixels}), false, "Unknown TGA image format (3) : '%s'"},
      {"colour map present", Concat({Header(2, 2, 2, 24, 0, 1), pixels}), false, "Unknown TGA image format (1/24) : '%s'"},
      {"16-bit", Concat({Header(2, 2, 2, 16), pixels}), false, "Unknown TGA image format (0/16) : '%s'"},
      {"raw data cut", Concat({Header(2, 2, 2, 24), Bytes(11, 0)}), false, "Invalid size image file : '%s'"},
      {"run-length data cut", Concat({Header(10, 2, 2, 24), Bytes{0x82, 1, 2, 3}}), false,
       "Invalid size image file : '%s'"},
      {"empty image", Header(2, 0, 4, 24), false, "Invalid size image file : '%s'"},
      // Refused before any buffer is allocated for the claimed picture.
      {"huge picture, few bytes", Concat({Header(10, 16384, 16384, 32), Bytes{0xFF, 1, 2, 3, 4}}), false,
       "Invalid size image file : '%s'"},
      {"origin set", Concat({Header(2, 2, 2, 24, 0, 0, 5), pixels}), true,
       "TGA internal offset not supported, image wil be incorrect : '%s'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    const String path = Write("case.tga", c.file);
    EXPECT_EQ(texture_->LoadTGA(path), c.loads);
    std::string expected = c.warning;
    // Every warning holds "%s", so find always succeeds; it is replaced by the path exactly as
    // written.
    expected.replace(expected.find("%s"), 2, path.GetBuffer());
    EXPECT_TRUE(log.HasWarning(expected)) << expected;
    texture_->Unload();
  }
  // An empty path and a missing file are refused too; their warnings are not checked.
  EXPECT_FALSE(texture_->LoadTGA(String("")));
  EXPECT_FALSE(texture_->LoadTGA(String((directory_ + "missing.tga").c_str())));
}

// Image type 10 is run-length true colour, and descriptor 0x20 sets a top-left origin. The packet
// 0x81 repeats the next 32-bit pixel twice; its bytes come as B, G, R, A, so 1, 2, 3, 4 becomes 3,
// 2, 1, 4 in each output pixel.
TEST(GFXTextureTGAPixels, DecodesBoundedByTheData) {
  GFXTexture::TGAHeader header;
  header.imageType = 10;
  header.width = 2;
  header.height = 1;
  header.pixelDepth = 32;
  header.descriptor = 0x20;
  const uint8_t data[] = {0x81, 1, 2, 3, 4};
  uint8_t out[8] = {};
  EXPECT_TRUE(GFXTexture::DecodeTGAPixels(out, data, sizeof(data), header));
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{3, 2, 1, 4, 3, 2, 1, 4}));
  // With one byte fewer the packet's pixel is incomplete, so decoding fails rather than read past
  // the given length.
  EXPECT_FALSE(GFXTexture::DecodeTGAPixels(out, data, sizeof(data) - 1, header));
}

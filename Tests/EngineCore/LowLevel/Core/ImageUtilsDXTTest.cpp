/*
 * Checks the engine's DXT1, DXT3 and DXT5 block decoders, the DDS header parser, the DXT
 * level-size rule and the DDS and DDZ information readers. Hand-built 8-byte colour blocks and
 * alpha blocks pin exact palette values, channel placement for each destination format, cut border
 * blocks and the refusal of short input. Files made by ImageMagick and decoded again by Pillow
 * give reference pictures for whole-file decodes, compared within a tolerance. Hand-patched
 * 128-byte headers and truncated copies show which headers and data sizes are refused.
 */
#include "LowLevel/Core/ImageUtils_DXT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "ImageCodecOracle.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXPixelFormat.h"

using namespace Mirovia::EngineCore;
using MiroviaImageOracle::Bytes;

namespace {

// A DXT1 colour block: endpoints c0, c1 and pixel i using index i % 4.
Bytes ColourBlock(uint16_t c0, uint16_t c1) {
  // Endpoints are stored little-endian; each 0xE4 index byte holds indices 0, 1, 2, 3 in two-bit
  // fields from the low bits up, so every row of the block reads the palette in order.
  return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
}

// A DXT5 alpha block: endpoints a0, a1 and pixel i using index i % 8.
Bytes AlphaBlock(uint8_t a0, uint8_t a1) {
  uint64_t bits = 0;
  // Each pixel takes three bits, so 16 pixels fill 48 bits, which are written below as six
  // little-endian bytes after the two endpoints.
  for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
  Bytes block = {a0, a1};
  for (int i = 0; i < 6; ++i) block.push_back(uint8_t(bits >> (8 * i)));
  return block;
}

// Takes a by value so it can be extended and returned; it puts an alpha block before a colour
// block to form the 16-byte DXT3 and DXT5 blocks.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Pixel i of an RGBA decode.
Bytes PixelAt(const Bytes& rgba, int i) { return Bytes(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4); }

}  // namespace

TEST(ImageUtilsDXT, DXT1ColoursWidenByShifting) {
  const struct {
    const char* name;
    uint16_t c0, c1;
    Bytes palette[4];  // R, G, B, A of indices 0-3
  } cases[] = {
      // Four colours: thirds rounded, 5-6-5 widened without replication.
      {"c0 > c1", 0xF800, 0x001F, {{248, 0, 0, 255}, {0, 0, 248, 255}, {165, 0, 83, 255}, {83, 0, 165, 255}}},
      // Three colours: the half-way colour, then black (alpha stays 255).
      {"c0 < c1", 0x001F, 0xF800, {{0, 0, 248, 255}, {248, 0, 0, 255}, {124, 0, 124, 255}, {0, 0, 0, 255}}},
      {"c0 = c1", 0x07E0, 0x07E0, {{0, 252, 0, 255}, {0, 252, 0, 255}, {0, 252, 0, 255}, {0, 0, 0, 255}}},
      {"white", 0xFFFF, 0x0000, {{248, 252, 248, 255}, {0, 0, 0, 255}, {165, 168, 165, 255}, {83, 84, 83, 255}}},
  };
  // In the "c0 < c1" and "c0 = c1" cases c0 is not greater than c1, so index 2 is the endpoints'
  // mean (248 / 2 = 124) and index 3 is opaque black.
  for (const auto& c : cases) {
    Bytes rgba(64);
    // Widening by shifting: 0xF800 has red 31, and 31 << 3 = 248, while green 63 << 2 = 252; in
    // the first case index 2 is 2/3 of 248 = 165.3, rounded to 165, and index 3 is 82.7, rounded
    // to 83.
    ASSERT_TRUE(ImageUtils::DecodeDXT1(4, 4, ColourBlock(c.c0, c.c1).data(), 8, rgba.data(), kGFXPixelFormatRGBA));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PixelAt(rgba, i), c.palette[i % 4]) << c.name << " pixel " << i;
  }
}

TEST(ImageUtilsDXT, DXT3AndDXT5AlphaAndFourColourBlocks) {
  // DXT3: nibble a becomes a | a << 4; its colour block keeps four colours
  // even when c0 = c1 (index 3 is the colour, not black).
  const Bytes explicitAlpha = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  Bytes rgba(64);
  ASSERT_TRUE(ImageUtils::DecodeDXT3(4, 4, Concat(explicitAlpha, ColourBlock(0x07E0, 0x07E0)).data(), 16, rgba.data(),
                                     kGFXPixelFormatRGBA));
  // Nibbles are read low half first, so pixel i gets nibble i, widened to 0x11 * i (nibble 15
  // gives 255); the colour is pure green 0x07E0 for index 3 as well.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PixelAt(rgba, i), (Bytes{0, 252, 0, uint8_t(0x11 * i)})) << i;

  const struct {
    uint8_t a0, a1;
    uint8_t values[8];
  } cases[] = {
      {200, 100, {200, 100, 186, 171, 157, 143, 129, 114}},  // seven steps, rounded
      {50, 150, {50, 150, 70, 90, 110, 130, 0, 255}},       // five steps, then 0 and 255
      {7, 7, {7, 7, 7, 7, 7, 7, 0, 255}},
  };
  // With a0 > a1, index k from 2 to 7 gives ((8 - k) * a0 + (k - 1) * a1) / 7 rounded, e.g. (6 *
  // 200 + 100) / 7 = 185.7 gives 186; with a0 <= a1, as with 7 and 7, indices 2 to 5 use fifths,
  // e.g. (4 * 50 + 150) / 5 = 70, and indices 6 and 7 are 0 and 255.
  for (const auto& c : cases) {
    ASSERT_TRUE(ImageUtils::DecodeDXT5(4, 4, Concat(AlphaBlock(c.a0, c.a1), ColourBlock(0x001F, 0xF800)).data(), 16,
                                       rgba.data(), kGFXPixelFormatRGBA));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rgba[4 * i + 3], c.values[i % 8]) << int(c.a0) << "/" << int(c.a1) << " " << i;
    // Four-colour rule although c0 < c1.
    EXPECT_EQ(PixelAt(rgba, 2), (Bytes{83, 0, 165, c.values[2]}));
  }
}

TEST(ImageUtilsDXT, DestinationFormatsPlaceTheChannels) {
  // Pixel 2 of the block is R 165, G 0, B 83 with alpha 0x22 (DXT3).
  const Bytes block = Concat({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, ColourBlock(0xF800, 0x001F));
  const struct {
    uint8_t format;
    Bytes pixel2;
  } cases[] = {
      {kGFXPixelFormatRGB, {165, 0, 83}},         {kGFXPixelFormatBGR, {83, 0, 165}},
      {kGFXPixelFormatRGBA, {165, 0, 83, 0x22}},  {kGFXPixelFormatRGBA2, {165, 0, 83, 0x22}},
      {kGFXPixelFormatBGRA, {83, 0, 165, 0x22}},  {kGFXPixelFormatBGRA2, {83, 0, 165, 0x22}},
      {kGFXPixelFormatARGB, {0x22, 165, 0, 83}},  {kGFXPixelFormatARGB2, {0x22, 165, 0, 83}},
      {kGFXPixelFormatABGR, {0x22, 83, 0, 165}},  {kGFXPixelFormatABGR2, {0x22, 83, 0, 165}},
  };
  for (const auto& c : cases) {
    // Three-byte formats fill 16 * 3 = 48 bytes and four-byte formats 64; pixel 2 starts at 2 *
    // bytes.
    const size_t bytes = c.pixel2.size();
    Bytes out(16 * bytes);
    ASSERT_TRUE(ImageUtils::DecodeDXT3(4, 4, block.data(), 16, out.data(), c.format)) << int(c.format);
    EXPECT_EQ(Bytes(out.begin() + 2 * bytes, out.begin() + 3 * bytes), c.pixel2) << int(c.format);
  }
  // Filled with 0xAA so that the check after the loop can show a refused destination format writes
  // nothing.
  Bytes out(64, 0xAA);
  // Each of these is refused as a destination by DecodeDXT1 before any pixel is written.
  for (uint8_t format : {kGFXPixelFormatNone, kGFXPixelFormatDXT1, kGFXPixelFormatR5G6B5, kGFXPixelFormatAlpha}) {
    EXPECT_FALSE(ImageUtils::DecodeDXT1(4, 4, block.data(), 16, out.data(), format)) << int(format);
  }
  EXPECT_EQ(out, Bytes(64, 0xAA));
}

TEST(ImageUtilsDXT, BorderBlocksAreCutAndShortDataIsRefused) {
  // 5 x 3 pixels take 2 x 1 blocks; the decode writes exactly 5 * 3 RGB
  // pixels, rows 15 bytes apart.
  const Bytes blocks = Concat(ColourBlock(0xF800, 0xF800), ColourBlock(0x001F, 0x001F));
  // 5 x 3 pixels round up to 2 x 1 blocks of 4 x 4, and 2 * 8 = 16 bytes.
  ASSERT_EQ(ImageUtils::GetDXTLevelSize(kGFXPixelFormatDXT1, 5, 3), 16u);
  // Eight spare 0xAA bytes after the 45 image bytes catch any write of the block columns and rows
  // that lie outside the image.
  Bytes rgb(5 * 3 * 3 + 8, 0xAA);
  ASSERT_TRUE(ImageUtils::DecodeDXT1(5, 3, blocks.data(), 16, rgb.data(), kGFXPixelFormatRGB));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Output is packed at 5 pixels per row; column x reads block x / 4, so x = 4 is the first
      // pixel of the blue block.
      const uint8_t* p = &rgb[(y * 5 + x) * 3];
      // Index x % 4 of the block: 3 is black in these one-colour blocks.
      const bool black = x % 4 == 3;
      const Bytes expected = black ? Bytes{0, 0, 0} : x < 4 ? Bytes{248, 0, 0} : Bytes{0, 0, 248};
      EXPECT_EQ(Bytes(p, p + 3), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(Bytes(rgb.end() - 8, rgb.end()), Bytes(8, 0xAA));

  // 15 bytes is one short of the 16 that 2 x 1 DXT1 blocks need; a single DXT5 block also needs
  // 16.
  EXPECT_FALSE(ImageUtils::DecodeDXT1(5, 3, blocks.data(), 15, rgb.data(), kGFXPixelFormatRGB));
  EXPECT_FALSE(ImageUtils::DecodeDXT5(4, 4, blocks.data(), 15, rgb.data(), kGFXPixelFormatRGBA));
  EXPECT_FALSE(ImageUtils::DecodeDXT1(4, 4, nullptr, 8, rgb.data(), kGFXPixelFormatRGB));
  // Height 0 gives no blocks, so null source and destination are accepted.
  EXPECT_TRUE(ImageUtils::DecodeDXT1(4, 0, nullptr, 0, nullptr, kGFXPixelFormatRGB));  // nothing to do
  // Whole blocks per level, 8 or 16 bytes each.
  EXPECT_EQ(ImageUtils::GetDXTLevelSize(kGFXPixelFormatDXT1, 1, 1), 8u);
  // 1024 x 1 rounds up to 256 x 1 blocks; 8 x 8 is 2 x 2 blocks of 16 bytes.
  EXPECT_EQ(ImageUtils::GetDXTLevelSize(kGFXPixelFormatDXT5, 1024, 1), 256u * 16u);
  EXPECT_EQ(ImageUtils::GetDXTLevelSize(kGFXPixelFormatDXT3, 8, 8), 64u);
  EXPECT_EQ(ImageUtils::GetDXTLevelSize(kGFXPixelFormatRGB, 8, 8), 0u);
  // A format that is not DXT and a size this large both give 0.
  EXPECT_EQ(ImageUtils::GetDXTLevelSize(kGFXPixelFormatDXT5, 0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
}

// ImageMagick encodes, Pillow decodes the same file: the engine's decode must
// agree within what widening 5-6-5 by shifting costs (up to 7 below bit
// replication, plus one for rounding of the thirds).
TEST(ImageUtilsDXT, DecodeDDSMatchesPillowOnImageMagickFiles) {
  const struct {
    const char* name;
    uint32_t width, height, channels;
    const char* options;
    uint32_t outputBytes;
  } cases[] = {
      {"DXT1", 38, 22, 3, "-define dds:compression=dxt1 -define dds:mipmaps=0", 3},
      {"DXT5", 40, 24, 4, "-define dds:compression=dxt5 -define dds:mipmaps=0", 4},
      {"DXT5 mipmaps", 32, 16, 4, "-define dds:compression=dxt5", 4},
      {"DXT1 mipmaps", 64, 64, 3, "-define dds:compression=dxt1", 3},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE labels every failure in this iteration with the case name.
    SCOPED_TRACE(c.name);
    const Bytes source = MiroviaImageOracle::MakeImage(c.width, c.height, c.channels, c.width, true);
    const Bytes file = MiroviaImageOracle::ConvertImage(c.width, c.height, c.channels, source, c.options, "dds");
    // A DDS file starts with 4 magic bytes and a 124-byte header, so 128 bytes or fewer hold no
    // pixel data.
    ASSERT_GT(file.size(), 128u);
    uint32_t width = 0, height = 0, bpp = 0, levels = 0;
    uint8_t format = 0;
    ASSERT_TRUE(ImageUtils::ParseDDSHeader(file.data(), uint32_t(file.size()), width, height, bpp, format, levels));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // bpp is bytes per decoded pixel: 3 for DXT1 and 4 for DXT5, matching the outputBytes column.
    EXPECT_EQ(bpp, c.outputBytes);
    // size_t{width} makes the product be computed in size_t rather than 32 bits.
    Bytes decoded(size_t{width} * height * bpp);
    // The buffer holds width * height pixels, the size of level 0, in the mipmapped cases too.
    ASSERT_TRUE(ImageUtils::DecodeDDS(file.data(), uint32_t(file.size()), decoded.data()));

    uint32_t pw = 0, ph = 0;
    Bytes pillow;
    ASSERT_TRUE(MiroviaImageOracle::PillowDecodeBytes(file, "dds", bpp == 4 ? "RGBA" : "RGB", pw, ph, pillow));
    ASSERT_EQ(pw, width);
    ASSERT_EQ(ph, height);
    EXPECT_LE(MiroviaImageOracle::MaxDifference(decoded, pillow, bpp, 3), 8);
    if (bpp == 4) {
      // Pillow interpolates DXT5 alpha without rounding: one step at most.
      int worst = 0;
      // The uint8_t operands promote to int, so the difference can go negative before std::abs;
      // byte 3 of each RGBA pixel is alpha.
      for (size_t i = 3; i < decoded.size(); i += 4) worst = std::max(worst, std::abs(decoded[i] - pillow[i]));
      EXPECT_LE(worst, 1);
    }
    // And the decode is a fair copy of the picture ImageMagick was given.
    EXPECT_LE(MiroviaImageOracle::MaxDifference(Bytes(decoded.begin(), decoded.end()),
                                                c.channels == bpp ? source : pillow, bpp, 3),
              c.channels == bpp ? 12 : 8);
  }
}

TEST(ImageUtilsDXT, DecodeDDSUncompressedIsExact) {
  const struct {
    uint32_t channels;
    const char* options;
  } cases[] = {
      {3, "-define dds:compression=none -define dds:mipmaps=0"},
      {4, "-define dds:compression=none -define dds:mipmaps=0"},
      {4, "-define dds:compression=none"},
  };
  for (const auto& c : cases) {
    const Bytes source = MiroviaImageOracle::MakeImage(16, 8, c.channels, 5);
    const Bytes file = MiroviaImageOracle::ConvertImage(16, 8, c.channels, source, c.options, "dds");
    ASSERT_GT(file.size(), 128u);
    uint32_t width = 0, height = 0, bpp = 0, levels = 0;
    uint8_t format = 0;
    ASSERT_TRUE(ImageUtils::ParseDDSHeader(file.data(), uint32_t(file.size()), width, height, bpp, format, levels));
    EXPECT_EQ(bpp, c.channels);
    EXPECT_EQ(format, c.channels == 4 ? kGFXPixelFormatARGB : kGFXPixelFormatRGB);  // stored B, G, R(, A)
    Bytes decoded(16 * 8 * bpp);
    // Compared byte for byte with the source: nothing may be lost without compression, and the
    // mipmapped case is checked on level 0.
    ASSERT_TRUE(ImageUtils::DecodeDDS(file.data(), uint32_t(file.size()), decoded.data()));
    EXPECT_EQ(decoded, source) << c.options;
  }
}

TEST(ImageUtilsDXT, HeadersAndTruncatedFilesAreRefused) {
  // A DXT1 header of 8 x 8 with one level, built by hand.
  Bytes header(128, 0);
  // Writes v little-endian at byte offset at, the order of every DDS field.
  const auto put32 = [&header](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
  };
  header[0] = 'D', header[1] = 'D', header[2] = 'S', header[3] = ' ';
  // After the 4 magic bytes come the header size 124 at offset 4, height and width of 8 at 12 and
  // 16, pixel-format flags at 80 with 0x4 marking a FourCC, and the FourCC at 84; the mipmap count
  // is left 0.
  put32(4, 124);
  put32(12, 8);
  put32(16, 8);
  put32(80, 0x4);
  put32(84, 0x31545844);  // "DXT1"
  uint32_t w, h, bpp, levels;
  uint8_t format;

  // Length 124 is refused and 125 accepted, so the check needs more than 124 bytes, not the full
  // 128.
  EXPECT_FALSE(ImageUtils::ParseDDSHeader(header.data(), 124, w, h, bpp, format, levels));
  ASSERT_TRUE(ImageUtils::ParseDDSHeader(header.data(), 125, w, h, bpp, format, levels));
  EXPECT_EQ(format, kGFXPixelFormatDXT1);
  EXPECT_EQ(levels, 1u);  // a count of 0 means one level
  EXPECT_FALSE(ImageUtils::ParseDDSHeader(nullptr, 128, w, h, bpp, format, levels));

  const struct {
    const char* name;
    size_t at;
    uint32_t value;
  } refusals[] = {
      {"magic", 0, 0x205A4444},  // "DDZ "
      {"other FourCC", 84, 0x30315844},
      {"no format flag", 80, 0},
      {"RGB of 0 bits", 80, 0x40},
  };
  for (const auto& r : refusals) {
    // Each refusal patches one 32-bit field of a fresh copy, so only that field differs from the
    // valid header.
    Bytes copy = header;
    for (int i = 0; i < 4; ++i) copy[r.at + i] = uint8_t(r.value >> (8 * i));
    EXPECT_FALSE(ImageUtils::ParseDDSHeader(copy.data(), 128, w, h, bpp, format, levels)) << r.name;
  }

  // The data must hold level 0: 4 blocks of 8 bytes.
  Bytes file = header;
  // 8 x 8 DXT1 is 2 x 2 blocks of 8 bytes, 32 bytes after the 128-byte header: 31 is refused and
  // 32 decodes.
  file.resize(128 + 31, 0);
  Bytes rgb(8 * 8 * 3);
  EXPECT_FALSE(ImageUtils::DecodeDDS(file.data(), uint32_t(file.size()), rgb.data()));
  file.resize(128 + 32, 0);
  EXPECT_TRUE(ImageUtils::DecodeDDS(file.data(), uint32_t(file.size()), rgb.data()));
  // Uncompressed 32-bit with too few bytes.
  Bytes rgba = header;
  // Flags 0x41 and a bit count of 32 at offset 88 make an uncompressed 32-bit header, whose level
  // 0 needs 8 * 8 * 4 = 256 bytes; one fewer is refused.
  for (int i = 0; i < 4; ++i) rgba[80 + i] = uint8_t(0x41 >> (8 * i));
  rgba[88] = 32;
  rgba.resize(128 + 8 * 8 * 4 - 1);
  Bytes out(8 * 8 * 4);
  EXPECT_FALSE(ImageUtils::DecodeDDS(rgba.data(), uint32_t(rgba.size()), out.data()));
}

TEST(ImageUtilsDXT, InformationReadersAnswerSizesAndWarn) {
  // LogCapture gathers warnings logged during the test, read below through Warnings and
  // HasWarning.
  KernelTestSupport::LogCapture log;
  const std::string dds = MiroviaImageOracle::TempPath("info", "dds");
  const std::string ddz = MiroviaImageOracle::TempPath("info", "ddz");
  const std::string empty = MiroviaImageOracle::TempPath("info_empty", "dds");
  const Bytes source = MiroviaImageOracle::MakeImage(24, 12, 4, 9);
  Bytes file = MiroviaImageOracle::ConvertImage(24, 12, 4, source, "-define dds:compression=dxt5", "dds");
  ASSERT_TRUE(MiroviaImageOracle::WriteBytes(dds, file));
  // Changes the magic from "DDS " to "DDZ ", the form that ReadDDZInfo accepts.
  file[2] = 'Z';
  ASSERT_TRUE(MiroviaImageOracle::WriteBytes(ddz, file));
  ASSERT_TRUE(MiroviaImageOracle::WriteBytes(empty, {}));

  uint32_t w = 0, h = 0, bpp = 0;
  ASSERT_TRUE(ImageUtils::ReadDDSInfo(String(dds.c_str()), w, h, bpp));
  EXPECT_EQ(w, 24u);
  EXPECT_EQ(h, 12u);
  EXPECT_EQ(bpp, 4u);
  w = h = 0;
  ASSERT_TRUE(ImageUtils::ReadDDZInfo(String(ddz.c_str()), w, h));
  EXPECT_EQ(w, 24u);
  EXPECT_EQ(h, 12u);
  // Both successful reads log no warning.
  EXPECT_TRUE(log.Warnings().empty());

  EXPECT_FALSE(ImageUtils::ReadDDSInfo(String(empty.c_str()), w, h, bpp));
  EXPECT_TRUE(log.HasWarning("Null size image file : '" + empty + "'"));
  // A file with the DDS magic is refused by the DDZ reader, with a warning that names the path.
  EXPECT_FALSE(ImageUtils::ReadDDZInfo(String(dds.c_str()), w, h));
  EXPECT_TRUE(log.HasWarning("The file \"" + dds + "\" doesn't appear to be a valid .ddz file !"));
  std::remove(dds.c_str());
  std::remove(ddz.c_str());
  std::remove(empty.c_str());
}

#include "LowLevel/Core/ImageUtils_TGA.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "ImageCodecOracle.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;
using MiroviaImageOracle::Bytes;

namespace {

Bytes TGAHeaderBytes(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor,
                     uint8_t idLength = 0) {
  return {idLength, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
          uint8_t(height >> 8), depth, descriptor};
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// ImageMagick writes every layout the reader takes; the decode must give the
// picture with its bottom row first, whatever the stored order. ImageMagick 6
// stores rows in its memory order whatever the descriptor says, so the
// bottom-origin files are made from the flipped picture; Pillow's reading of
// each file shows it holds the intended picture.
TEST(ImageUtilsTGA, DecodesImageMagickFilesBottomRowFirst) {
  const struct {
    uint32_t channels;
    const char* options;
    uint8_t type, descriptorTop;
  } cases[] = {
      {3, "-flip -orient BottomLeft -compress None", 2, 0},
      {4, "-flip -orient BottomLeft -compress None", 2, 0},
      {3, "-flip -orient BottomLeft -compress RLE", 10, 0},
      {4, "-flip -orient BottomLeft -compress RLE", 10, 0},
      {3, "-orient TopLeft -compress None", 2, 0x20},
      {4, "-orient TopLeft -compress None", 2, 0x20},
      {3, "-orient TopLeft -compress RLE", 10, 0x20},
      {4, "-orient TopLeft -compress RLE", 10, 0x20},
  };
  const uint32_t width = 23, height = 9;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.channels == 4 ? " RGBA" : " RGB"));
    // Flat tiles give the run-length encoder runs, noise gives it raw groups.
    Bytes source = MiroviaImageOracle::MakeImage(width, height, c.channels, 3, true);
    const Bytes noise = MiroviaImageOracle::MakeImage(width, 4, c.channels, 4);
    std::copy(noise.begin(), noise.end(), source.begin());
    const Bytes file = MiroviaImageOracle::ConvertImage(width, height, c.channels, source, c.options, "tga");
    ASSERT_GT(file.size(), 18u);
    ASSERT_EQ(file[2], c.type);
    ASSERT_EQ(file[17] & 0x20, c.descriptorTop);
    uint32_t pw = 0, ph = 0;
    Bytes pillow;
    ASSERT_TRUE(MiroviaImageOracle::PillowDecodeBytes(file, "tga", c.channels == 4 ? "RGBA" : "RGB", pw, ph, pillow));
    ASSERT_EQ(pillow, source);

    uint32_t w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(ImageUtils::ParseTGAHeader(file.data(), uint32_t(file.size()), w, h, bpp));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(bpp, c.channels);
    Bytes decoded(size_t{w} * h * bpp);
    ASSERT_TRUE(ImageUtils::DecodeTGA(file.data(), uint32_t(file.size()), w, h, decoded.data()));
    EXPECT_EQ(decoded, MiroviaImageOracle::FlipRows(source, width, height, c.channels));
  }
}

TEST(ImageUtilsTGA, RunsCrossRowEndsAndTheImageIDIsSkipped) {
  // 3 x 2, stored from the top, with a 2-byte ID: a run of 4 red pixels
  // crosses the end of the first row, then 2 raw pixels.
  const Bytes file = Concat(TGAHeaderBytes(10, 3, 2, 24, 0x20, 2), {'i', 'd', 0x83, 0, 0, 255,  //
                                                                    0x01, 255, 0, 0, 0, 255, 0});
  Bytes rgb(18);
  ASSERT_TRUE(ImageUtils::DecodeTGA(file.data(), uint32_t(file.size()), 3, 2, rgb.data()));
  // Bottom row first: the stored second row (red, blue, green) comes first.
  EXPECT_EQ(rgb, (Bytes{255, 0, 0, 0, 0, 255, 0, 255, 0,  //
                        255, 0, 0, 255, 0, 0, 255, 0, 0}));
}

TEST(ImageUtilsTGA, TruncatedAndMalformedDataIsRefused) {
  const Bytes raw = Concat(TGAHeaderBytes(2, 2, 2, 32, 0), Bytes(16, 7));
  const Bytes rle = Concat(TGAHeaderBytes(10, 2, 2, 24, 0), {0x81, 1, 2, 3, 0x01, 4, 5, 6});  // one pixel short
  const struct {
    const char* name;
    Bytes file;
    uint32_t size;  // bytes handed over (0: the whole file)
    uint32_t width, height;
  } cases[] = {
      {"raw, one byte short", raw, uint32_t(raw.size() - 1), 2, 2},
      {"run-length, one pixel short", rle, 0, 2, 2},
      {"run-length, packet header only", Concat(TGAHeaderBytes(10, 1, 1, 24, 0), {0x80}), 0, 1, 1},
      {"raw packet cut", Concat(TGAHeaderBytes(10, 2, 1, 24, 0), {0x01, 1, 2, 3, 4}), 0, 2, 1},
      {"16-bit depth", Concat(TGAHeaderBytes(2, 2, 2, 16, 0), Bytes(8, 0)), 0, 2, 2},
      {"ID past the end", TGAHeaderBytes(2, 1, 1, 24, 0, 200), 0, 1, 1},
      {"width differs", raw, 0, 3, 2},
      {"header cut", raw, 17, 2, 2},
  };
  for (const auto& c : cases) {
    Bytes out(64, 0);
    const uint32_t size = c.size ? c.size : uint32_t(c.file.size());
    EXPECT_FALSE(ImageUtils::DecodeTGA(c.file.data(), size, c.width, c.height, out.data())) << c.name;
  }
  Bytes out(16);
  EXPECT_TRUE(ImageUtils::DecodeTGA(raw.data(), uint32_t(raw.size()), 2, 2, out.data()));
  EXPECT_FALSE(ImageUtils::DecodeTGA(nullptr, 34, 2, 2, out.data()));
  EXPECT_FALSE(ImageUtils::DecodeTGA(raw.data(), 0, 2, 2, out.data()));
  EXPECT_FALSE(ImageUtils::DecodeTGA(raw.data(), uint32_t(raw.size()), 2, 2, nullptr));
  uint32_t w, h, bpp;
  EXPECT_FALSE(ImageUtils::ParseTGAHeader(raw.data(), 17, w, h, bpp));
  EXPECT_FALSE(ImageUtils::ParseTGAHeader(nullptr, 18, w, h, bpp));
}

// The engine writes, Pillow reads: the same pixels, the first row given
// being the bottom of the picture.
TEST(ImageUtilsTGA, EncodedFilesReadBackInPillow) {
  const uint32_t width = 150, height = 7;  // rows longer than one packet
  for (uint32_t bpp : {3u, 4u}) {
    for (bool runLength : {false, true}) {
      for (bool sourceIsBGR : {false, true}) {
        SCOPED_TRACE(std::to_string(bpp) + (runLength ? " RLE" : " raw") + (sourceIsBGR ? " BGR" : " RGB"));
        Bytes pixels = MiroviaImageOracle::MakeImage(width, height, bpp, 11, true);
        const Bytes noise = MiroviaImageOracle::MakeImage(width, 2, bpp, 12);
        std::copy(noise.begin(), noise.end(), pixels.begin() + 3 * width * bpp);
        const uint32_t capacity = ImageUtils::GetTGAEncodedSizeBound(width, height, bpp, runLength);
        Bytes file(capacity);
        uint32_t size = capacity;
        ASSERT_TRUE(ImageUtils::EncodeTGA(width, height, bpp, pixels.data(), file.data(), size, runLength, sourceIsBGR));
        file.resize(size);
        EXPECT_EQ(file[2], runLength ? 10 : 2);
        EXPECT_EQ(file[17], 0);
        if (runLength) {
          EXPECT_LT(size, 18 + width * height * bpp);
        } else {
          EXPECT_EQ(size, 18 + width * height * bpp);
        }

        uint32_t pw = 0, ph = 0;
        Bytes pillow;
        ASSERT_TRUE(MiroviaImageOracle::PillowDecodeBytes(file, "tga", bpp == 4 ? "RGBA" : "RGB", pw, ph, pillow));
        ASSERT_EQ(pw, width);
        ASSERT_EQ(ph, height);
        Bytes expected = MiroviaImageOracle::FlipRows(pixels, width, height, bpp);
        if (sourceIsBGR) {
          for (size_t i = 0; i < expected.size(); i += bpp) std::swap(expected[i], expected[i + 2]);
        }
        EXPECT_EQ(pillow, expected);

        // And the engine's own reader agrees.
        Bytes back(pixels.size());
        ASSERT_TRUE(ImageUtils::DecodeTGA(file.data(), size, width, height, back.data()));
        EXPECT_EQ(back, MiroviaImageOracle::FlipRows(expected, width, height, bpp));
      }
    }
  }
}

TEST(ImageUtilsTGA, RunPlanSplitsRunsAndGroupsAt128) {
  // 300 identical pixels: runs of 128, 128 and 44.
  const Bytes same(300 * 3, 9);
  std::vector<int32_t> plan(300, 99);
  ImageUtils::PlanTGARuns(300, 3, same.data(), plan.data());
  for (uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(plan[i], i == 0 || i == 128 ? 128 : i == 256 ? 44 : 0) << i;
  }
  Bytes file(1024);
  uint32_t size = uint32_t(file.size());
  ASSERT_TRUE(ImageUtils::EncodeTGA(300, 1, 3, same.data(), file.data(), size, true, false));
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + size), (Bytes{0xFF, 9, 9, 9, 0xFF, 9, 9, 9, 0xAB, 9, 9, 9}));

  // Alternating pixels: raw groups of 128, 128 and 44 (headers 0x7F, 0x7F, 0x2B).
  Bytes alternating(300 * 3);
  for (size_t i = 0; i < 300; ++i) alternating[3 * i] = alternating[3 * i + 1] = alternating[3 * i + 2] = uint8_t(i & 1);
  ImageUtils::PlanTGARuns(300, 3, alternating.data(), plan.data());
  for (uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(plan[i], i == 0 || i == 128 ? -128 : i == 256 ? -44 : 0) << i;
  }
  size = uint32_t(file.size());
  ASSERT_TRUE(ImageUtils::EncodeTGA(300, 1, 3, alternating.data(), file.data(), size, true, false));
  EXPECT_EQ(size, 18u + 3 + 300 * 3);
  EXPECT_EQ(file[18], 0x7F);
  EXPECT_EQ(file[18 + 1 + 128 * 3], 0x7F);
  EXPECT_EQ(file[18 + 2 + 256 * 3], 0x2B);

  // Single pixels between runs join one group: A A B C D D -> run 2, group 2, run 2.
  const Bytes mixed = {1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4};
  ImageUtils::PlanTGARuns(6, 3, mixed.data(), plan.data());
  EXPECT_EQ(std::vector<int32_t>(plan.begin(), plan.begin() + 6), (std::vector<int32_t>{2, 0, -2, 0, 2, 0}));
}

TEST(ImageUtilsTGA, EncoderNeverWritesPastItsRoomNorReportsFailureAsSuccess) {
  const Bytes noise = MiroviaImageOracle::MakeImage(40, 4, 3, 21);
  Bytes file(18 + 40 * 4 * 3 + 16, 0xAA);
  // Raw: exactly 18 + 480 bytes; one fewer is refused.
  uint32_t size = 18 + 480 - 1;
  EXPECT_FALSE(ImageUtils::EncodeTGA(40, 4, 3, noise.data(), file.data(), size, false, false));
  EXPECT_EQ(size, 0u);
  // Run-length noise needs a header byte per group: the raw size is too little.
  size = 18 + 480;
  EXPECT_FALSE(ImageUtils::EncodeTGA(40, 4, 3, noise.data(), file.data(), size, true, false));
  EXPECT_EQ(Bytes(file.begin() + 18 + 480, file.end()), Bytes(16, 0xAA));
  size = 18 + 480 + 4;
  EXPECT_TRUE(ImageUtils::EncodeTGA(40, 4, 3, noise.data(), file.data(), size, true, false));
  EXPECT_EQ(size, 18u + 480 + 4);

  // Without room for the run plan the call fails instead of returning a bare
  // header as a finished file.
  String warm("warm");  // lazily made singletons must not eat the failure
  size = uint32_t(file.size());
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(ImageUtils::EncodeTGA(40, 4, 3, noise.data(), file.data(), size, true, false));
  Memory::FailNextAllocations(0);
  EXPECT_EQ(size, 0u);

  const struct {
    const char* name;
    uint32_t width, height, bpp;
    const void* pixels;
  } refusals[] = {
      {"2 bytes a pixel", 4, 4, 2, noise.data()},
      {"null pixels", 4, 4, 3, nullptr},
      {"too wide for the header", 70000, 1, 3, noise.data()},
  };
  for (const auto& r : refusals) {
    size = uint32_t(file.size());
    EXPECT_FALSE(ImageUtils::EncodeTGA(r.width, r.height, r.bpp, r.pixels, file.data(), size, true, false)) << r.name;
  }
}

TEST(ImageUtilsTGA, InformationReaderAnswersTheHeader) {
  KernelTestSupport::LogCapture log;
  const std::string path = MiroviaImageOracle::TempPath("tga_info", "tga");
  const std::string empty = MiroviaImageOracle::TempPath("tga_info_empty", "tga");
  ASSERT_TRUE(MiroviaImageOracle::WriteBytes(path, Concat(TGAHeaderBytes(2, 300, 20, 32, 0), Bytes(10, 0))));
  ASSERT_TRUE(MiroviaImageOracle::WriteBytes(empty, {}));
  uint32_t w = 0, h = 0, bpp = 0;
  ASSERT_TRUE(ImageUtils::ReadTGAInfo(String(path.c_str()), w, h, bpp));
  EXPECT_EQ(w, 300u);
  EXPECT_EQ(h, 20u);
  EXPECT_EQ(bpp, 4u);
  EXPECT_FALSE(ImageUtils::ReadTGAInfo(String(empty.c_str()), w, h, bpp));
  EXPECT_TRUE(log.HasWarning("Null size image file : '" + empty + "'"));
  std::remove(path.c_str());
  std::remove(empty.c_str());
}

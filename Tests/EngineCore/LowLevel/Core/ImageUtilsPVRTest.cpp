#include "LowLevel/Core/ImageUtils_PVR.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "LowLevel/Core/ByteOrder.h"

using namespace Mirovia::EngineCore;

namespace {

using Bytes = std::vector<uint8_t>;
using RGBA = std::array<int, 4>;

// Colour words built from their fields (colour A in the low half, B in the
// high half, bit 0 the modulation-mode flag).
constexpr uint32_t kOpaqueA = 0x8000u;
constexpr uint32_t kOpaqueB = 0x80000000u;
uint32_t OpaqueA(uint32_t r5, uint32_t g5, uint32_t b4) { return kOpaqueA | (r5 << 10) | (g5 << 5) | (b4 << 1); }
uint32_t OpaqueB(uint32_t r5, uint32_t g5, uint32_t b5) { return kOpaqueB | (r5 << 26) | (g5 << 21) | (b5 << 16); }

// A grid of blocks in twiddled order, each given by its (modulation, colour)
// through a function of its block row and column.
template <typename BlockOf>
Bytes MakeBlocks(uint32_t rows, uint32_t columns, BlockOf blockOf) {
  Bytes data(size_t{rows} * columns * 8);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const auto block = blockOf(r, c);
      const uint32_t index = ImageUtils::TwiddlePVRTCBlock(rows, columns, r, c);
      ByteOrder::WriteUInt32LE(&data[index * 8], block.first);
      ByteOrder::WriteUInt32LE(&data[index * 8 + 4], block.second);
    }
  }
  return data;
}

Bytes Uniform(uint32_t rows, uint32_t columns, uint32_t modulation, uint32_t colour) {
  return MakeBlocks(rows, columns, [&](uint32_t, uint32_t) { return std::make_pair(modulation, colour); });
}

RGBA PixelAt(const Bytes& image, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t* p = &image[(size_t{y} * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Bytes Decode(const Bytes& data, bool twoBpp, uint32_t width, uint32_t height) {
  Bytes out(size_t{width} * height * 4, 0xCD);
  EXPECT_TRUE(ImageUtils::DecompressPVRTC(data.data(), twoBpp, width, height, out.data()));
  return out;
}

}  // namespace

TEST(ImageUtilsPVRTwiddle, RowBitsTakeEvenPlacesAndTheLongerSideKeepsItsHighBits) {
  struct Case {
    uint32_t rows, columns, row, column, index;
  };
  const Case cases[] = {
      {4, 4, 0, 0, 0},   {4, 4, 1, 0, 1},  {4, 4, 0, 1, 2},  {4, 4, 1, 1, 3},   {4, 4, 2, 0, 4},
      {4, 4, 0, 2, 8},   {4, 4, 3, 3, 15}, {2, 8, 1, 5, 11}, {2, 8, 0, 7, 14},  {8, 2, 5, 1, 11},
      {8, 2, 7, 0, 13},  {1, 1, 0, 0, 0},  {2, 2, 1, 1, 3},  {16, 4, 9, 2, 41},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageUtils::TwiddlePVRTCBlock(c.rows, c.columns, c.row, c.column), c.index)
        << c.rows << "x" << c.columns << " (" << c.row << ", " << c.column << ")";
  }
  // Every block of a grid has its own index below the block count.
  for (const auto& grid : {std::make_pair(8u, 2u), std::make_pair(4u, 16u), std::make_pair(8u, 8u)}) {
    std::vector<bool> seen(grid.first * grid.second, false);
    for (uint32_t r = 0; r < grid.first; ++r) {
      for (uint32_t c = 0; c < grid.second; ++c) {
        const uint32_t index = ImageUtils::TwiddlePVRTCBlock(grid.first, grid.second, r, c);
        ASSERT_LT(index, seen.size());
        EXPECT_FALSE(seen[index]);
        seen[index] = true;
      }
    }
  }
}

TEST(ImageUtilsPVRTC, UniformBlocksGiveTheModulatedColours) {
  // A = (31, 16, 15 as 4 bits) widens to (255, 132, 255); B = (0, 31, 8)
  // to (0, 255, 66). Direct mode weights B by 0, 3/8, 5/8, 1; the
  // punch-through mode by 0, 1/2, 1/2 with alpha 0, 1.
  const uint32_t colours = OpaqueA(31, 16, 15) | OpaqueB(0, 31, 8);
  struct Case {
    uint32_t modulation;
    uint32_t modeBit;
    RGBA expected;
  };
  const Case cases[] = {
      {0x00000000u, 0, {255, 132, 255, 255}},
      {0xFFFFFFFFu, 0, {0, 255, 66, 255}},
      {0x55555555u, 0, {(255 * 5) / 8, (132 * 5 + 255 * 3) / 8, (255 * 5 + 66 * 3) / 8, 255}},
      {0xAAAAAAAAu, 0, {(255 * 3) / 8, (132 * 3 + 255 * 5) / 8, (255 * 3 + 66 * 5) / 8, 255}},
      {0x55555555u, 1, {255 / 2, (132 + 255) / 2, (255 + 66) / 2, 255}},
      {0xAAAAAAAAu, 1, {255 / 2, (132 + 255) / 2, (255 + 66) / 2, 0}},
      {0xFFFFFFFFu, 1, {0, 255, 66, 255}},
  };
  for (const Case& c : cases) {
    const Bytes image = Decode(Uniform(2, 2, c.modulation, colours | c.modeBit), false, 8, 8);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        ASSERT_EQ(PixelAt(image, 8, x, y), c.expected) << std::hex << c.modulation << " mode " << c.modeBit;
      }
    }
  }
}

TEST(ImageUtilsPVRTC, TranslucentColoursWidenTheirFewerBits) {
  // A: alpha 7 of 3 bits, red 15 of 4, green 0, blue 0 -> (255, 0, 0, 238).
  // B: alpha 3, red 0, green 15, blue 8 of 4 -> (0, 255, 140, 102).
  const uint32_t colours = 0x7F00u | 0x30F80000u;
  Bytes image = Decode(Uniform(2, 2, 0, colours), false, 8, 8);
  EXPECT_EQ(PixelAt(image, 8, 3, 5), (RGBA{255, 0, 0, 238}));
  image = Decode(Uniform(2, 2, 0xFFFFFFFFu, colours), false, 8, 8);
  EXPECT_EQ(PixelAt(image, 8, 3, 5), (RGBA{0, 255, 140, 102}));
}

TEST(ImageUtilsPVRTC, ColoursBlendBilinearlyBetweenBlockCentresAndWrap) {
  // Left blocks red 0, right blocks red 31: block centres sit at x = 2
  // and x = 6, the quarter points between give 1/4, 1/2, 3/4 of 31 in the
  // format's widening, and the borders blend with the opposite side.
  const Bytes data = MakeBlocks(2, 2, [](uint32_t, uint32_t c) {
    return std::make_pair(0u, OpaqueA(c == 0 ? 0 : 31, 0, 0) | OpaqueB(0, 0, 0));
  });
  const Bytes image = Decode(data, false, 8, 8);
  const int expectedRed[8] = {127, 63, 0, 63, 127, 191, 255, 191};
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(image, 8, x, y)[0], expectedRed[x]) << x << "," << y;
  }
  // The same in the vertical direction, through the twiddled rows.
  const Bytes vertical = MakeBlocks(2, 2, [](uint32_t r, uint32_t) {
    return std::make_pair(0u, OpaqueA(0, r == 0 ? 0 : 31, 0) | OpaqueB(0, 0, 0));
  });
  const Bytes imageV = Decode(vertical, false, 8, 8);
  for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(PixelAt(imageV, 8, 5, y)[1], expectedRed[y]) << y;
}

TEST(ImageUtilsPVRTC, TwoBppDirectModeTakesOneBitPerPixel) {
  // 8 x 4 blocks, one bit a pixel row by row: rows 0-1 set (B, white),
  // rows 2-3 clear (A, black). An 8 x 8 image still uses a 2 x 2 grid.
  const uint32_t colours = OpaqueA(0, 0, 0) | OpaqueB(31, 31, 31);
  const Bytes data = Uniform(2, 2, 0x0000FFFFu, colours);
  ASSERT_EQ(ImageUtils::GetPVRTCLevelSize(8, 8, true), data.size());
  const Bytes image = Decode(data, true, 8, 8);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const int v = (y % 4) < 2 ? 255 : 0;
      ASSERT_EQ(PixelAt(image, 8, x, y), (RGBA{v, v, v, 255})) << x << "," << y;
    }
  }
}

TEST(ImageUtilsPVRTC, TwoBppInterpolatedModesFillTheCheckerboardGaps) {
  // Stored values (every pixel with x + y even): rows 0 and 2 code 3,
  // rows 1 and 3 code 0. The gaps take the mean of both neighbour pairs,
  // of the horizontal pair or of the vertical pair, chosen by bit 0 and
  // the centre pixel's low bit (bit 20).
  const uint32_t colours = OpaqueA(0, 0, 0) | OpaqueB(31, 31, 31) | 1u;
  struct Case {
    const char* name;
    uint32_t modulation;
    int expected[4][2];  // rows 0..3, value at even / odd x, in eighths
  };
  const Case cases[] = {
      {"both", 0x00FF00FEu, {{8, 4}, {4, 0}, {8, 4}, {4, 0}}},
      {"vertical", 0x00FF00FFu, {{8, 0}, {8, 0}, {8, 0}, {8, 0}}},
      {"horizontal", 0x00EF00FFu, {{8, 8}, {0, 0}, {8, 8}, {0, 0}}},
  };
  for (const Case& c : cases) {
    const Bytes image = Decode(Uniform(2, 2, c.modulation, colours), true, 16, 8);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        const int v = (255 * c.expected[y % 4][x % 2]) / 8;
        ASSERT_EQ(PixelAt(image, 16, x, y), (RGBA{v, v, v, 255})) << c.name << " " << x << "," << y;
      }
    }
  }
}

TEST(ImageUtilsPVRTC, RefusesWhatItCannotDecode) {
  const Bytes data(64, 0);
  Bytes out(16 * 16 * 4);
  EXPECT_FALSE(ImageUtils::DecompressPVRTC(nullptr, false, 8, 8, out.data()));
  EXPECT_FALSE(ImageUtils::DecompressPVRTC(data.data(), false, 8, 8, nullptr));
  EXPECT_FALSE(ImageUtils::DecompressPVRTC(data.data(), false, 0, 8, out.data()));
  EXPECT_FALSE(ImageUtils::DecompressPVRTC(data.data(), false, 12, 8, out.data()));
  EXPECT_FALSE(ImageUtils::DecompressPVRTC(data.data(), false, 8, 8, out.data(), 2));
  // Level sizes: at least 2 x 2 blocks of 8 bytes.
  EXPECT_EQ(ImageUtils::GetPVRTCLevelSize(1, 1, false), 32u);
  EXPECT_EQ(ImageUtils::GetPVRTCLevelSize(64, 32, false), 16u * 8 * 8);
  EXPECT_EQ(ImageUtils::GetPVRTCLevelSize(64, 32, true), 8u * 8 * 8);
}

namespace {

// Version 3 header (magic in either order, optional metadata) or legacy.
Bytes PVRFile3(uint32_t magic, uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t levels,
               uint32_t metadata, const Bytes& payload) {
  Bytes file(52 + metadata, 0x77);
  const uint32_t fields[13] = {magic, 0, pixelFormat, 0, 0, 0, height, width, 1, 1, 1, levels, metadata};
  for (uint32_t i = 0; i < 13; ++i) ByteOrder::WriteUInt32LE(&file[i * 4], fields[i]);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

Bytes PVRFile2(uint32_t pixelType, uint32_t alphaMask, uint32_t width, uint32_t height, uint32_t mipmaps,
               const Bytes& payload) {
  Bytes file(52, 0);
  const uint32_t fields[13] = {52, height, width, mipmaps, 0x8000u | pixelType, uint32_t(payload.size()), 32, 0, 0, 0,
                               alphaMask, ImageUtils::kPVRLegacyTag, 1};
  for (uint32_t i = 0; i < 13; ++i) ByteOrder::WriteUInt32LE(&file[i * 4], fields[i]);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

}  // namespace

TEST(ImageUtilsPVRHeader, ParsesBothHeaderVersions) {
  struct Case {
    Bytes file;
    uint32_t width, height, bytesPerPixel, levels;
    uint8_t format;
  };
  const Bytes none;
  const Case cases[] = {
      {PVRFile3(ImageUtils::kPVRMagic, 0, 16, 8, 3, 0, none), 16, 8, 3, 3, 18},
      {PVRFile3(ImageUtils::kPVRMagicSwapped, 1, 16, 8, 1, 0, none), 16, 8, 4, 1, 20},
      {PVRFile3(ImageUtils::kPVRMagic, 2, 32, 32, 0, 0, none), 32, 32, 3, 1, 19},
      {PVRFile3(ImageUtils::kPVRMagic, 3, 4, 4, 2, 0, none), 4, 4, 4, 2, 21},
      {PVRFile3(ImageUtils::kPVRMagic, 6, 4, 4, 1, 0, none), 4, 4, 4, 1, 0},
      {PVRFile2(0x0C, 0, 8, 4, 0, none), 8, 4, 3, 1, 18},
      {PVRFile2(0x18, 0xFF, 8, 4, 8, none), 8, 4, 4, 9, 20},
      {PVRFile2(0x19, 0, 8, 4, 1, none), 8, 4, 3, 2, 19},
      {PVRFile2(0x0D, 1, 8, 4, 1, none), 8, 4, 4, 2, 21},
  };
  for (const Case& c : cases) {
    uint32_t width = 0, height = 0, bytesPerPixel = 0, levels = 0;
    uint8_t format = 99;
    ASSERT_TRUE(ImageUtils::ParsePVRHeader(c.file.data(), uint32_t(c.file.size()), width, height, bytesPerPixel,
                                           format, levels));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(format, c.format);
  }
  uint32_t w, h, b, l;
  uint8_t f;
  const Bytes shortFile(51, 0);
  EXPECT_FALSE(ImageUtils::ParsePVRHeader(shortFile.data(), 51, w, h, b, f, l));
  EXPECT_FALSE(ImageUtils::ParsePVRHeader(nullptr, 100, w, h, b, f, l));
}

TEST(ImageUtilsPVRDecode, DecodesLevelZeroOfEitherContainer) {
  const uint32_t colours = OpaqueA(31, 0, 0) | OpaqueB(0, 0, 31);
  const Bytes payload = Uniform(2, 2, 0, colours);
  // The magic in either order, and 15 bytes of metadata that must be
  // skipped, give the same pixels.
  for (const Bytes& file : {PVRFile3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, payload),
                            PVRFile3(ImageUtils::kPVRMagicSwapped, 3, 8, 8, 1, 15, payload),
                            PVRFile2(0x19, 0xFF, 8, 8, 0, payload)}) {
    Bytes out(8 * 8 * 4, 0);
    ASSERT_TRUE(ImageUtils::DecodePVR(file.data(), uint32_t(file.size()), 8, 8, out.data()));
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(PixelAt(out, 8, i % 8, i / 8), (RGBA{255, 0, 0, 255}));
  }
  // RGB formats come out as three bytes a pixel, nothing written past.
  const Bytes rgb = PVRFile3(ImageUtils::kPVRMagic, 2, 8, 8, 1, 0, payload);
  Bytes out(8 * 8 * 3 + 4, 0xEE);
  ASSERT_TRUE(ImageUtils::DecodePVR(rgb.data(), uint32_t(rgb.size()), 8, 8, out.data()));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[8 * 8 * 3 - 1], 0);
  EXPECT_EQ(out[8 * 8 * 3], 0xEE);
}

TEST(ImageUtilsPVRDecode, RefusesMismatchedOrShortInput) {
  const Bytes payload = Uniform(2, 2, 0, kOpaqueA | kOpaqueB);
  Bytes shortPayload(payload.begin(), payload.end() - 1);
  struct Case {
    const char* name;
    Bytes file;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"size differs from the header", PVRFile3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, payload), 16, 8},
      {"payload one byte short", PVRFile3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, shortPayload), 8, 8},
      {"metadata runs past the end", PVRFile3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, payload), 8, 8},
      {"not PVRTC", PVRFile3(ImageUtils::kPVRMagic, 6, 8, 8, 1, 0, payload), 8, 8},
      {"legacy ETC", PVRFile2(0x36, 0, 8, 8, 0, payload), 8, 8},
      {"legacy data size beyond the file", PVRFile2(0x19, 0, 8, 8, 0, shortPayload), 8, 8},
      {"not a power of two", PVRFile3(ImageUtils::kPVRMagic, 3, 12, 8, 1, 0, payload), 12, 8},
  };
  for (const Case& c : cases) {
    Bytes file = c.file;
    if (std::string(c.name) == "metadata runs past the end") ByteOrder::WriteUInt32LE(&file[48], 0xFFFFFFF0u);
    if (std::string(c.name) == "legacy data size beyond the file") ByteOrder::WriteUInt32LE(&file[20], 32);
    Bytes out(size_t{c.width} * c.height * 4);
    EXPECT_FALSE(ImageUtils::DecodePVR(file.data(), uint32_t(file.size()), c.width, c.height, out.data())) << c.name;
  }
}

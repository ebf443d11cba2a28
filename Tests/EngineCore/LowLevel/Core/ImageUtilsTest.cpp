#include "LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Mirovia::EngineCore;

namespace {

using Bytes = std::vector<uint8_t>;

// One byte per pixel, v[y][x] = 16 * y + x: every source pixel is told apart.
Bytes Ramp(uint32_t width, uint32_t height) {
  Bytes pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[y * width + x] = static_cast<uint8_t>(16 * y + x);
  return pixels;
}

uint8_t Mean(int a, int b, int c, int d) { return static_cast<uint8_t>((a + b + c + d) / 4); }

}  // namespace

TEST(ImageUtilsResize, HalvingAveragesEachTwoByTwoBlockTruncated) {
  // Block sums 7, 1020 (255 x 4), 0 and 6: the means truncate, and four
  // 255s stay 255.
  const Bytes source = {1, 2, 255, 255,  //
                        2, 2, 255, 255,  //
                        0, 0, 3, 1,      //
                        0, 0, 1, 1};
  Bytes out(4, 0xAA);
  ImageUtils::Resize(4, 4, 1, source.data(), 2, 2, out.data());
  EXPECT_EQ(out, (Bytes{1, 255, 0, 1}));
}

TEST(ImageUtilsResize, OtherRatiosSampleTheScaledPixelAndItsNeighbours) {
  const Bytes v = Ramp(3, 3);
  auto at = [&v](int x, int y) { return int{v[y * 3 + x]}; };
  // 3x3 -> 2x2: f = 1.5; x = 0 takes columns 0 and 1, x = 1 columns 1 and 2.
  Bytes shrunk(4);
  ImageUtils::Resize(3, 3, 1, v.data(), 2, 2, shrunk.data());
  EXPECT_EQ(shrunk, (Bytes{Mean(at(0, 0), at(1, 0), at(0, 1), at(1, 1)), Mean(at(1, 0), at(2, 0), at(1, 1), at(2, 1)),
                           Mean(at(0, 1), at(1, 1), at(0, 2), at(1, 2)), Mean(at(1, 1), at(2, 1), at(1, 2), at(2, 2))}));

  // 2x2 -> 4x4: f = 0.5; the last column and row average the last source
  // column / row with itself.
  const Bytes small = {0, 100, 40, 200};
  Bytes grown(16);
  ImageUtils::Resize(2, 2, 1, small.data(), 4, 4, grown.data());
  // Columns sampled: x0 = 0, 0, 1, 1 and x1 = 1 throughout; rows likewise.
  EXPECT_EQ(grown, (Bytes{85, 85, 150, 150,  //
                          85, 85, 150, 150,  //
                          120, 120, 200, 200,  //
                          120, 120, 200, 200}));
}

TEST(ImageUtilsResize, ChannelsStayApartAndPaddedRowsAreSkipped) {
  // 2x2 RGB source whose rows are 3 pixels long (the third is padding that
  // must never be read into the result).
  const Bytes source = {10, 20, 30, 14, 24, 34, 99, 99, 99,  //
                        18, 28, 38, 22, 32, 42, 99, 99, 99};
  Bytes out(3);
  ImageUtils::Resize(2, 2, 3, source.data(), 1, 1, out.data(), 3);
  EXPECT_EQ(out, (Bytes{16, 26, 36}));
}

TEST(ImageUtilsResize, EmptySizesWriteNothing) {
  const Bytes source = Ramp(4, 4);
  Bytes out(16, 0xAA);
  const struct {
    uint32_t sw, sh, dw, dh;
  } cases[] = {{4, 4, 0, 4}, {4, 4, 4, 0}, {0, 4, 2, 2}, {4, 0, 2, 2}};
  for (const auto& c : cases) {
    ImageUtils::Resize(c.sw, c.sh, 1, source.data(), c.dw, c.dh, out.data());
    EXPECT_EQ(out, Bytes(16, 0xAA)) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
  ImageUtils::Resize(4, 4, 1, nullptr, 2, 2, out.data());
  ImageUtils::Resize(4, 4, 1, source.data(), 2, 2, nullptr);
  EXPECT_EQ(out, Bytes(16, 0xAA));
}

TEST(ImageUtilsFlip, VerticalReversesRowsHorizontalReversesPixels) {
  // 3x3 pixels of 2 bytes.
  Bytes image;
  for (uint8_t i = 0; i < 9; ++i) {
    image.push_back(i);
    image.push_back(static_cast<uint8_t>(100 + i));
  }
  Bytes vertical = image;
  ASSERT_TRUE(ImageUtils::Flip(3, 3, 2, vertical.data(), 1));
  EXPECT_EQ(vertical, (Bytes{6, 106, 7, 107, 8, 108, 3, 103, 4, 104, 5, 105, 0, 100, 1, 101, 2, 102}));
  ASSERT_TRUE(ImageUtils::Flip(3, 3, 2, vertical.data(), 1));
  EXPECT_EQ(vertical, image);

  Bytes horizontal = image;
  ASSERT_TRUE(ImageUtils::Flip(3, 3, 2, horizontal.data(), 0));
  EXPECT_EQ(horizontal, (Bytes{2, 102, 1, 101, 0, 100, 5, 105, 4, 104, 3, 103, 8, 108, 7, 107, 6, 106}));

  // A one-pixel-wide image has nothing to exchange horizontally.
  Bytes column = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(ImageUtils::Flip(1, 2, 3, column.data(), 7));
  EXPECT_EQ(column, (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(ImageUtils::Flip(2, 2, 1, nullptr, 1));
}

TEST(ImageUtilsRotate90, QuarterTurnsSwapTheSizes) {
  // [A, B] (2x1, 3 bytes a pixel) with direction 1: rows B then A.
  Bytes pair = {1, 2, 3, 4, 5, 6};
  ImageUtils::Rotate90(2, 1, 3, pair.data(), 1);
  EXPECT_EQ(pair, (Bytes{4, 5, 6, 1, 2, 3}));
  Bytes other = {1, 2, 3, 4, 5, 6};
  ImageUtils::Rotate90(2, 1, 3, other.data(), 0);
  EXPECT_EQ(other, (Bytes{1, 2, 3, 4, 5, 6}));

  // 3x2: two turns the same way give a half turn; the other direction undoes
  // a turn.
  const Bytes image = {1, 2, 3,  //
                       4, 5, 6};
  Bytes half = image;
  ImageUtils::Rotate90(3, 2, 1, half.data(), 1);
  EXPECT_EQ(half, (Bytes{3, 6, 2, 5, 1, 4}));  // 2 wide, 3 high
  ImageUtils::Rotate90(2, 3, 1, half.data(), 1);
  EXPECT_EQ(half, (Bytes{6, 5, 4, 3, 2, 1}));
  Bytes back = image;
  ImageUtils::Rotate90(3, 2, 1, back.data(), 1);
  ImageUtils::Rotate90(2, 3, 1, back.data(), -1);
  EXPECT_EQ(back, image);
}

TEST(ImageUtilsConvertRGB565ToRGB, WidensByShiftingAndKeepsExtraBytes) {
  const uint16_t source[] = {0xF800, 0xFFFF, 0x07E0, 0x001F, 0x0000};
  Bytes rgb(15);
  ASSERT_TRUE(ImageUtils::ConvertRGB565ToRGB(5, 1, 3, source, rgb.data()));
  EXPECT_EQ(rgb, (Bytes{248, 0, 0, 248, 252, 248, 0, 252, 0, 0, 0, 248, 0, 0, 0}));

  Bytes rgbx(8, 0x77);
  ASSERT_TRUE(ImageUtils::ConvertRGB565ToRGB(1, 2, 4, source, rgbx.data()));
  EXPECT_EQ(rgbx, (Bytes{248, 0, 0, 0x77, 248, 252, 248, 0x77}));

  // Fewer than three destination bytes a pixel would overlap the pixels.
  Bytes tooSmall(4, 0x77);
  EXPECT_FALSE(ImageUtils::ConvertRGB565ToRGB(2, 1, 2, source, tooSmall.data()));
  EXPECT_EQ(tooSmall, Bytes(4, 0x77));
}

// Render targets: surface size, origin, read-back into pixel buffers and
// copies into textures.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXPixelBuffer.h"
#include "LowLevel/Graphics/GFXRenderTarget.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using GFXTextureTestSupport::Bytes;
using GFXTextureTestSupport::TextureFixture;

class GFXRenderTargetTest : public TextureFixture {
 protected:
  // The frame below is filled as 8 x 4 pixels of four bytes, matching the 8 and 4 handed to the
  // fixture.
  GFXRenderTargetTest() : TextureFixture(nullptr, 8, 4) {}
  void SetUp() override {
    TextureFixture::SetUp();
    // A failed base SetUp leaves nothing to fill.
    if (HasFatalFailure()) return;
    target_ = device_->GetMainRenderTarget();
    // Pixel (x, y) of the frame holds x, y, x + y, 200 + x.
    uint8_t* frame = target_->GetColorBuffer();
    ASSERT_NE(frame, nullptr);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        // Rows follow one another, 8 pixels a row and 4 bytes a pixel, so pixel (x, y) starts at
        // (y * 8 + x) * 4.
        uint8_t* p = frame + (y * 8 + x) * 4;
        p[0] = uint8_t(x);
        p[1] = uint8_t(y);
        p[2] = uint8_t(x + y);
        p[3] = uint8_t(200 + x);
      }
    }
  }
  // Rebuilds the frame pattern for a rectangle, one byte per letter of order, so each test states
  // its expectation in the layout it reads.
  static Bytes Expected(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, const char* order) {
    Bytes out;
    for (uint32_t y = y0; y < y0 + h; ++y) {
      for (uint32_t x = x0; x < x0 + w; ++x) {
        const uint8_t rgba[4] = {uint8_t(x), uint8_t(y), uint8_t(x + y), uint8_t(200 + x)};
        for (const char* c = order; *c; ++c) out.push_back(rgba[std::strchr("RGBA", *c) - "RGBA"]);
      }
    }
    return out;
  }

  GFXRenderTarget* target_ = nullptr;
};

TEST_F(GFXRenderTargetTest, ReadPixelsInEachReadableLayout) {
  struct Case {
    uint32_t format;
    const char* order;
  };
  // Codes 1, 2 and 4 come back in R, G, B; R, G, B, A; and B, G, R, A order.
  for (const Case& c : {Case{1, "RGB"}, Case{2, "RGBA"}, Case{4, "BGRA"}}) {
    GFXPixelBuffer* buffer = nullptr;
    // 32 pixels hold the whole 8 x 4 frame.
    ASSERT_TRUE(GFXPixelBuffer::Create(32, c.format, buffer));
    ASSERT_TRUE(target_->ReadPixels(buffer, 0, 0, 8, 4));
    EXPECT_EQ(Bytes(buffer->GetData(), buffer->GetData() + buffer->GetDataSize()), Expected(0, 0, 8, 4, c.order))
        << c.order;
    buffer->Release();
  }
  GFXPixelBuffer* bgr = nullptr;
  ASSERT_TRUE(GFXPixelBuffer::Create(32, GFXPixelBuffer::kFormatBGR, bgr));
  EXPECT_FALSE(target_->ReadPixels(bgr, 0, 0, 8, 4)) << "B, G, R cannot be read";
  bgr->Release();
  EXPECT_FALSE(target_->ReadPixels(nullptr, 0, 0, 8, 4));
}

TEST_F(GFXRenderTargetTest, ReadPixelsClipsToTheSurface) {
  GFXPixelBuffer* buffer = nullptr;
  ASSERT_TRUE(GFXPixelBuffer::Create(100, GFXPixelBuffer::kFormatRGBA, buffer));
  // From (5, 2), a 10 x 10 request keeps 8 - 5 = 3 columns and 4 - 2 = 2 rows; 24 bytes is those 6
  // pixels at 4 bytes each.
  ASSERT_TRUE(target_->ReadPixels(buffer, 5, 2, 10, 10));
  // 3 x 2 pixels inside, packed at the clipped width.
  EXPECT_EQ(Bytes(buffer->GetData(), buffer->GetData() + 24), Expected(5, 2, 3, 2, "RGBA"));
  // x = 8 is the first column past the 8-wide surface.
  EXPECT_FALSE(target_->ReadPixels(buffer, 8, 0, 1, 1)) << "outside";
  buffer->Release();

  GFXPixelBuffer* small = nullptr;
  ASSERT_TRUE(GFXPixelBuffer::Create(4, GFXPixelBuffer::kFormatRGBA, small));
  // 4 pixels cannot hold the 32 the frame needs.
  EXPECT_FALSE(target_->ReadPixels(small, 0, 0, 8, 4)) << "the buffer cannot hold the rectangle";
  small->Release();
}

TEST_F(GFXRenderTargetTest, OperationsNeedAnActiveBackEnd) {
  GFXPixelBuffer* buffer = nullptr;
  ASSERT_TRUE(GFXPixelBuffer::Create(32, GFXPixelBuffer::kFormatRGBA, buffer));
  // With driverKind 1 read-back fails and with 2 it works; the value is left at 2 afterwards.
  device_->GetCapabilities().driverKind = 1;
  EXPECT_FALSE(target_->ReadPixels(buffer, 0, 0, 8, 4));
  device_->GetCapabilities().driverKind = 2;
  EXPECT_TRUE(target_->ReadPixels(buffer, 0, 0, 8, 4));
  buffer->Release();
}

TEST_F(GFXRenderTargetTest, SizeAndOrigin) {
  const uint32_t resets = target_->GetOffscreenResetCount();
  // Asking for the current size is refused and triggers no offscreen reset.
  EXPECT_FALSE(target_->SetSize(8, 4)) << "same size";
  EXPECT_EQ(target_->GetOffscreenResetCount(), resets);
  EXPECT_TRUE(target_->SetSize(32, 16));
  EXPECT_EQ(target_->GetWidth(), 32u);
  // One change of size counts two offscreen resets.
  EXPECT_EQ(target_->GetOffscreenResetCount(), resets + 2);
  EXPECT_TRUE(target_->AreEffectsAvailable());
  EXPECT_TRUE(target_->SetSize(8, 8));
  EXPECT_FALSE(target_->AreEffectsAvailable()) << "below 16 x 16";
  EXPECT_TRUE(target_->SetOrigin(3, 4));
  EXPECT_EQ(target_->GetLeft(), 3);

  // A target made by Create has no surface. Resizing it fails, and SetOrigin reports success but
  // the left edge stays 0.
  GFXRenderTarget* bare = GFXRenderTarget::Create();
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->SetSize(8, 8)) << "no surface";
  EXPECT_TRUE(bare->SetOrigin(3, 4));
  EXPECT_EQ(bare->GetLeft(), 0);
  float viewport[4];
  bare->GetViewport(viewport);
  // The third viewport value of a bare target is 1.0.
  EXPECT_EQ(viewport[2], 1.0f);
  bare->Release();
}

// A surface whose colour buffer would pass 4 GiB is refused whole: its
// byte count must not wrap to a small block that is then filled.
TEST_F(GFXRenderTargetTest, SurfacesBeyondThirtyTwoBitsAreRefused) {
  // 32768 x 32768 x 4 bytes is exactly 2^32, which wraps to 0 in 32 bits.
  EXPECT_FALSE(target_->SetSize(32768, 32768));
  EXPECT_FALSE(target_->SetSize(65535, 65535));
  // A refused size keeps the old 8 x 4 surface and its buffer.
  EXPECT_EQ(target_->GetWidth(), 8u);
  EXPECT_EQ(target_->GetHeight(), 4u);
  EXPECT_NE(target_->GetColorBuffer(), nullptr);
  // 32767 x 1 x 4 bytes is far below the limit.
  EXPECT_TRUE(target_->SetSize(32767, 1));
}

TEST_F(GFXRenderTargetTest, CopyToTexture) {
  GFXTexture* texture = GFXTexture::Allocate();
  ASSERT_NE(texture, nullptr);
  // Same size: the whole level is replaced.
  ASSERT_TRUE(texture->CreateRGB(8, 4, 1, 2, 0, 0));
  // At the same 8 x 4 size, the level matches the frame in R, G, B order with alpha dropped.
  ASSERT_TRUE(target_->CopyToTexture(texture));
  uint32_t size = 0;
  const uint8_t* level = device_->GetTextureLevelData(texture->GetDeviceTexture(), 0, size);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(Bytes(level, level + size), Expected(0, 0, 8, 4, "RGB"));

  // Larger texture: the overlapping corner.
  ASSERT_TRUE(texture->CreateRGBA(16, 16, 1, 2, 0, 0));
  // The same texture object is now 16 x 16 RGBA, and only its 8 x 4 corner is written.
  ASSERT_TRUE(target_->CopyToTexture(texture));
  level = device_->GetTextureLevelData(texture->GetDeviceTexture(), 0, size);
  for (uint32_t y = 0; y < 4; ++y) {
    // A texture row is 16 x 4 = 64 bytes, and the frame fills its first 32.
    EXPECT_EQ(Bytes(level + y * 16 * 4, level + y * 16 * 4 + 32), Expected(0, y, 8, 1, "RGBA")) << y;
  }
  // Byte 4 x 64 starts row 4, past the frame's four rows.
  EXPECT_EQ(level[4 * 16 * 4], 0) << "rows above the frame stay";

  ASSERT_TRUE(texture->CreateAlpha(8, 4, 1, 2, 0, 0));
  EXPECT_FALSE(target_->CopyToTexture(texture)) << "alpha is not a colour buffer format";
  // After Unload the texture has no device texture to copy into.
  texture->Unload();
  EXPECT_FALSE(target_->CopyToTexture(texture)) << "no device texture";
  EXPECT_FALSE(target_->CopyToTexture(nullptr));
  texture->Release();
}

}  // namespace

// The JPEG texture loader called directly: sizes rounded up to powers of
// two and resampled on the decode thread, the factory's poll, refusals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/ImageUtils_JPG.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;
using namespace GFXTextureTestSupport;

class GFXTextureJPGLoaderTest : public TextureFixture {
 protected:
  GFXTextureJPGLoaderTest() : TextureFixture("t3jpg") {}

  // A cjpeg file of a smooth picture; options choose the kind.
  std::string MakeJPEG(const std::string& name, uint32_t width, uint32_t height, const std::string& options = "") {
    const std::string ppm = directory_ + name + ".ppm";
    KernelTestSupport::WriteBytes(ppm, MakePPM(width, height));
    const std::string jpg = directory_ + name + ".jpg";
    EXPECT_TRUE(Shell("cjpeg " + options + " -outfile '" + jpg + "' '" + ppm + "'"));
    return jpg;
  }

  // djpeg's pixels, bottom row first, resampled to the texture's size.
  Bytes Expected(const std::string& jpg, uint32_t width, uint32_t height) {
    const std::string ppm = jpg + ".out.ppm";
    EXPECT_TRUE(Shell("djpeg -ppm -outfile '" + ppm + "' '" + jpg + "'"));
    const Bytes file = ReadFile(ppm);
    uint32_t w = 0, h = 0;
    int consumed = 0;
    EXPECT_EQ(std::sscanf(reinterpret_cast<const char*>(file.data()), "P6 %u %u 255%n", &w, &h, &consumed), 2);
    const size_t start = size_t(consumed) + 1;
    Bytes bottomFirst(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
      std::copy(file.begin() + start + size_t(y) * w * 3, file.begin() + start + size_t(y + 1) * w * 3,
                bottomFirst.begin() + size_t(h - 1 - y) * w * 3);
    }
    if (w == width && h == height) return bottomFirst;
    Bytes resized(size_t(width) * height * 3);
    ImageUtils::Resize(w, h, 3, bottomFirst.data(), width, height, resized.data());
    return resized;
  }

  // Waits for the decode thread (no sleeping), then lets the factory poll.
  void Finish() {
    if (ImageUtils::JPGDecompressor* job = texture_->GetDecodeJob()) job->WaitUntilStopped();
    kernel_->GetResourceFactory()->UpdateLoadingResources();
  }
};

}  // namespace

TEST_F(GFXTextureJPGLoaderTest, SizesBecomePowersOfTwoOnTheDecodeThread) {
  struct Case {
    uint32_t width, height, textureWidth, textureHeight;
    const char* options;
  };
  const Case cases[] = {
      {640, 480, 1024, 512, ""},
      {256, 256, 256, 256, "-progressive"},
      {1, 3, 1, 4, ""},
  };
  for (const Case& c : cases) {
    const std::string jpg = MakeJPEG("picture", c.width, c.height, c.options);
    ASSERT_TRUE(texture_->LoadJPG(String(jpg.c_str()))) << c.width;
    // Pending: the factory holds it until the thread has ended.
    EXPECT_NE(texture_->GetDecodeJob(), nullptr);
    EXPECT_EQ(kernel_->GetResourceFactory()->GetLoadingResourceCount(), 1u);
    Finish();
    EXPECT_EQ(kernel_->GetResourceFactory()->GetLoadingResourceCount(), 0u);
    EXPECT_TRUE(texture_->IsReady());
    EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatRGB);
    EXPECT_EQ(texture_->GetWidth(), c.textureWidth);
    EXPECT_EQ(texture_->GetHeight(), c.textureHeight);
    EXPECT_EQ(texture_->GetMipmapLevels(), GFXTexture::ComputeFullChainLevels(c.textureWidth, c.textureHeight));
    EXPECT_TRUE(Level0() == Expected(jpg, c.textureWidth, c.textureHeight)) << c.width << "x" << c.height;
    texture_->Unload();
  }
}

TEST_F(GFXTextureJPGLoaderTest, RefusedFiles) {
  const std::string grey = MakeJPEG("grey", 16, 16, "-grayscale");
  const std::string png = directory_ + "picture.jpg";
  KernelTestSupport::WriteBytes(png, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13});
  const std::string empty = directory_ + "empty.jpg";
  KernelTestSupport::WriteBytes(empty, {});
  // A header that claims a size no device takes: refused before the pixels
  // are allocated. The frame header's height and width follow its marker.
  const std::string large = MakeJPEG("large", 16, 16);
  Bytes bytes = ReadFile(large);
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = 0x40;  // height 16384
      bytes[i + 6] = 0;
      bytes[i + 7] = 0x40;  // width 16384
      bytes[i + 8] = 0;
      break;
    }
  }
  KernelTestSupport::WriteBytes(large, bytes);

  struct Case {
    std::string path;
    std::string warning;
  };
  const Case cases[] = {
      {grey, "The file \"" + grey + "\" is not a colour JPEG image"},
      {png, ""},
      {empty, ""},
      {directory_ + "missing.jpg", ""},
      {large, "The file \"" + large + "\" is too large for a texture (16384x16384)"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_FALSE(texture_->LoadJPG(String(c.path.c_str()))) << c.path;
    EXPECT_EQ(texture_->GetDecodeJob(), nullptr);
    EXPECT_EQ(kernel_->GetResourceFactory()->GetLoadingResourceCount(), 0u);
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Warnings().empty()) << c.path;
    } else {
      EXPECT_EQ(log.Warnings(), std::vector<std::string>{c.warning});
    }
  }
}

TEST_F(GFXTextureJPGLoaderTest, AFailedDecodeLeavesTheTextureEmpty) {
  // The frame header names quantisation table 3, which the file never
  // defines: the size reads, the decoding fails on the thread.
  const std::string jpg = MakeJPEG("broken", 32, 32);
  Bytes bytes = ReadFile(jpg);
  for (size_t i = 0; i + 12 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 12] = 3;  // first component's table selector
      break;
    }
  }
  KernelTestSupport::WriteBytes(jpg, bytes);
  ASSERT_TRUE(texture_->LoadJPG(String(jpg.c_str())));
  Finish();
  EXPECT_TRUE(texture_->IsReady());
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatNone);
  EXPECT_EQ(texture_->GetDeviceTexture(), 0u);
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
}

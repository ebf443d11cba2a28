// Texture loading by name: the formats tried in order under the alternate
// and the home directory, JPEG textures finishing on their decode thread,
// and decodes that fail.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ImageUtils_JPG.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;
using namespace GFXTextureTestSupport;
namespace fs = std::filesystem;

// A 24-bit uncompressed TGA, every pixel the same.
Bytes MakeTGA(uint32_t width, uint32_t height, uint8_t value) {
  // An 18-byte TGA header: image type 2 (uncompressed true colour) at byte 2, little-endian width
  // and height at 12 and 14, 24 bits per pixel at 16, descriptor 0. Only the low 16 bits of each
  // size fit. Every pixel byte is then value.
  Bytes bytes = {
      0,  0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
      24, 0};
  bytes.insert(bytes.end(), size_t(width) * height * 3, value);
  return bytes;
}

class GFXTextureLoadTest : public TextureFixture {
 protected:
  void SetUp() override {
    TextureFixture::SetUp();
    if (HasFatalFailure()) return;
    Caps().s3tc = true;
    // The root is named after the process id and the test, so concurrent runs and successive tests
    // do not share files. It is removed first, clearing anything an earlier run left.
    root_ = (fs::path(MIROVIA_TEST_TMP) / ("GFXTextureLoad_" + std::to_string(getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    fs::remove_all(root_);
    home_ = root_ + "/home/";
    alternate_ = root_ + "/alternate/";
    // Both trees get the same layout. Only home is set on the kernel here; the alternate is set
    // per case.
    fs::create_directories(home_ + "folder/Resources/Textures");
    fs::create_directories(alternate_ + "folder/Resources/Textures");
    kernel_->SetHomeDirectory(String(home_.c_str()));
  }
  void TearDown() override {
    // The base teardown runs before the files are deleted.
    TextureFixture::TearDown();
    fs::remove_all(root_);
  }

  std::string PathOf(bool alternate, const char* extension) const {
    // The tests rely on the name "folder/stone" being looked up at this path under each base
    // directory.
    return (alternate ? alternate_ : home_) + "folder/Resources/Textures/stone." + extension;
  }

  // DXT1 DDS by ImageMagick, optionally turned into DDZ by Python's zlib.
  void WriteDDS(const std::string& path, uint32_t size, bool ddz) {
    const std::string ppm = root_ + "/source.ppm";
    KernelTestSupport::WriteBytes(ppm, MakePPM(size, size));
    const std::string dds = root_ + "/made.dds";
    // dds:mipmaps=0 keeps one level, so the loaded width is exactly size and shows which file won.
    ASSERT_TRUE(
        Shell("/usr/bin/convert '" + ppm + "' -define dds:compression=dxt1 -define dds:mipmaps=0 '" + dds + "'"));
    if (!ddz) {
      fs::copy_file(dds, path, fs::copy_options::overwrite_existing);
      return;
    }
    // The same header rewrite as the DDS tests, at zlib's default level.
    ASSERT_TRUE(
        Shell("/usr/bin/python3 -c \"import sys, zlib; d = open(sys.argv[1], 'rb').read(); "
              "open(sys.argv[2], 'wb').write(b'DDZ ' + d[4:128] + zlib.compress(d[128:]))\" '" +
              dds + "' '" + path + "'"));
  }

  void WriteJPEG(const std::string& path, uint32_t width, uint32_t height, const char* options = "") {
    const std::string ppm = root_ + "/source.ppm";
    KernelTestSupport::WriteBytes(ppm, MakePPM(width, height));
    ASSERT_TRUE(Shell(std::string("cjpeg ") + options + " -quality 90 -outfile '" + path + "' '" + ppm + "'"));
  }

  // Loads "folder/stone" by name through the factory; null on failure.
  GFXTexture* LoadByName() {
    return static_cast<GFXTexture*>(
        kernel_->GetResourceFactory()->GetResource(ResourceType::kTexture, String("folder/stone"), false));
  }

  // Waits for the decode thread (no polling loop), then lets the factory
  // poll as a frame would.
  static bool WaitUntilReady(GFXTexture* texture) {
    // The thread is joined before the poll, so UpdateLoadingResources sees a finished job.
    if (ImageUtils::JPGDecompressor* job = texture->GetDecodeJob()) job->WaitUntilStopped();
    Kernel::GetInstance()->GetResourceFactory()->UpdateLoadingResources();
    return texture->IsReady();
  }

  std::string root_;
  std::string home_;
  std::string alternate_;
};

TEST_F(GFXTextureLoadTest, FormatsAreTriedInOrderAlternateFirst) {
  struct File {
    bool alternate;
    const char* extension;
    uint32_t size;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    bool useAlternate;
    GFXPixelFormat format;
    uint32_t width;
  };
  // ddz is chosen over dds, and dds over tga. Within one format, the alternate beats home, but an
  // earlier format in home beats a later one in the alternate. With an empty second base, the
  // alternate's dds is ignored and home's 2-pixel tga loads.
  const Case cases[] = {
      {"dds before tga", {{false, "tga", 4}, {false, "dds", 8}}, false, kGFXPixelFormatDXT1, 8},
      {"ddz before dds", {{false, "dds", 8}, {false, "ddz", 16}}, false, kGFXPixelFormatDXT1, 16},
      {"alternate before home", {{true, "dds", 32}, {false, "dds", 8}}, true, kGFXPixelFormatDXT1, 32},
      {"format before directory", {{true, "tga", 4}, {false, "dds", 8}}, true, kGFXPixelFormatDXT1, 8},
      {"tga last", {{true, "tga", 4}}, true, kGFXPixelFormatRGB, 4},
      {"no alternate directory", {{true, "dds", 32}, {false, "tga", 2}}, false, kGFXPixelFormatRGB, 2},
  };
  for (const Case& c : cases) {
    for (bool alternate : {false, true}) {
      // Files from the previous case are removed from both trees first, so only this case's files
      // can be found.
      for (const char* extension : {"dds", "ddz", "tga"}) fs::remove(PathOf(alternate, extension));
    }
    for (const File& f : c.files) {
      const std::string path = PathOf(f.alternate, f.extension);
      if (std::string(f.extension) == "tga") {
        KernelTestSupport::WriteBytes(path, MakeTGA(f.size, f.size, 0x80));
      } else {
        WriteDDS(path, f.size, std::string(f.extension) == "ddz");
      }
    }
    // An empty string leaves no alternate directory to search.
    kernel_->SetSecondBaseDirectory(String(c.useAlternate ? alternate_.c_str() : ""));
    GFXTexture* texture = LoadByName();
    ASSERT_NE(texture, nullptr) << c.what;
    EXPECT_EQ(texture->GetFormat(), c.format) << c.what;
    EXPECT_EQ(texture->GetWidth(), c.width) << c.what;
    texture->Release();
  }
}

TEST_F(GFXTextureLoadTest, NothingFoundNamesTheBaseName) {
  LogCapture log;
  GFXTexture* texture = GFXTexture::Allocate();
  ASSERT_NE(texture, nullptr);
  texture->SetName(String("folder/stone"));
  EXPECT_FALSE(texture->Load());
  // The warning carries only the last part of the name, without "folder/".
  EXPECT_TRUE(log.HasWarning("Could not load texture 'stone'"));
  EXPECT_EQ(texture->GetFormat(), kGFXPixelFormatNone);
  texture->Release();
}

TEST_F(GFXTextureLoadTest, JPEGBecomesReadyOnceItsThreadEnds) {
  // 100 x 60 pixels: resampled to 128 x 64 on the decode thread.
  WriteJPEG(PathOf(false, "jpg"), 100, 60);
  GFXTexture* texture = LoadByName();
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(WaitUntilReady(texture));
  EXPECT_EQ(kernel_->GetResourceFactory()->GetLoadingResourceCount(), 0u);
  EXPECT_EQ(texture->GetFormat(), kGFXPixelFormatRGB);
  EXPECT_EQ(texture->GetWidth(), 128u);
  EXPECT_EQ(texture->GetHeight(), 64u);
  // 100x60 rounds up to 128x64; the full chain follows the larger side: 128, 64, 32, 16, 8, 4, 2,
  // 1, eight levels.
  EXPECT_EQ(texture->GetMipmapLevels(), 8u);
  texture->Release();
}

TEST_F(GFXTextureLoadTest, JPEGPixelsMatchDjpeg) {
  const std::string jpg = PathOf(false, "jpg");
  WriteJPEG(jpg, 64, 32, "-progressive");
  const std::string ppm = root_ + "/decoded.ppm";
  ASSERT_TRUE(Shell("djpeg -pnm -outfile '" + ppm + "' '" + jpg + "'"));
  const Bytes decoded = ReadFile(ppm);
  // 64x32 are already powers of two, so no resampling happens and the pixels must match exactly.
  const std::string header = "P6\n64 32\n255\n";
  // The size check confirms djpeg wrote exactly this header, so the row offsets below are right.
  ASSERT_EQ(decoded.size(), header.size() + 64 * 32 * 3);
  // djpeg writes the top row first; textures hold the bottom row first.
  Bytes expected;
  // The rows are copied in reverse, turning djpeg's top-first order into the texture's
  // bottom-first order.
  for (int y = 31; y >= 0; --y) {
    const auto row = decoded.begin() + header.size() + y * 64 * 3;
    expected.insert(expected.end(), row, row + 64 * 3);
  }
  GFXTexture* texture = LoadByName();
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(WaitUntilReady(texture));
  uint32_t size = 0;
  const uint8_t* level = device_->GetTextureLevelData(texture->GetDeviceTexture(), 0, size);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(Bytes(level, level + size), expected);
  texture->Release();
}

TEST_F(GFXTextureLoadTest, UnloadWaitsForAPendingDecode) {
  WriteJPEG(PathOf(false, "jpg"), 512, 512);
  GFXTexture* texture = GFXTexture::Allocate();
  ASSERT_NE(texture, nullptr);
  texture->SetName(String("folder/stone"));
  ASSERT_TRUE(texture->Load());
  // Unload is called straight after Load, with no wait for the decode.
  texture->Unload();
  EXPECT_TRUE(texture->IsReady());
  EXPECT_EQ(texture->GetDecodeJob(), nullptr);
  EXPECT_EQ(texture->GetFormat(), kGFXPixelFormatNone);
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
  // The factory still holds its loading reference; its poll lets it go.
  kernel_->GetResourceFactory()->UpdateLoadingResources();
  EXPECT_EQ(kernel_->GetResourceFactory()->GetLoadingResourceCount(), 0u);
  texture->Release();
}

TEST_F(GFXTextureLoadTest, FailedDecodeMakesNoTexture) {
  // A job whose data is not a JPEG: the decode fails and its pixels are
  // never made into a texture.
  GFXTexture* texture = GFXTexture::Allocate();
  ASSERT_NE(texture, nullptr);
  ImageUtils::JPGDecompressor* job = ImageUtils::JPGDecompressor::Create();
  ASSERT_NE(job, nullptr);
  uint8_t* data = job->AllocateCompressedData(64);
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 64; ++i) data[i] = uint8_t(i * 7);
  // 0xFF 0xD8 is the JPEG start-of-image marker; the filler after it lets the decoder start and
  // then fail.
  data[0] = 0xFF;
  data[1] = 0xD8;
  ASSERT_NE(job->AllocatePixels(16, 16), nullptr);
  // The job runs synchronously here, and this data is expected to give 1.
  EXPECT_EQ(job->Run(), 1);
  texture->SetDecodeJob(job);
  // A texture with a job attached is not ready until FinishBackgroundLoading has dealt with the
  // job.
  EXPECT_FALSE(texture->IsReady());
  // It returns true even though the decode failed; no device texture is created.
  EXPECT_TRUE(texture->FinishBackgroundLoading());
  EXPECT_TRUE(texture->IsReady());
  EXPECT_EQ(texture->GetFormat(), kGFXPixelFormatNone);
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
  texture->Release();
}

TEST_F(GFXTextureLoadTest, CorruptProgressiveScanMakesNoTexture) {
  // The header reads fine; a later scan has impossible progression
  // parameters, so the decode fails on the thread.
  const std::string jpg = PathOf(false, "jpg");
  WriteJPEG(jpg, 32, 32, "-progressive");
  Bytes bytes = ReadFile(jpg);
  size_t scans = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    // 0xFF 0xDA starts a scan header, and here the second one is patched. Its big-endian length
    // counts its own two bytes, so the header ends at i + 2 + length, and its last three bytes are
    // Ss, Se and the approximation bits. A one-component scan has length 8, putting Ss at i + 7
    // and Se at i + 8.
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++scans == 2) {
      const size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
      bytes[i + 2 + length - 3] = 0x3F;  // Ss
      bytes[i + 2 + length - 2] = 0x01;  // Se below Ss
      break;
    }
  }
  // Confirms that a second scan was found and patched before the file is written back.
  ASSERT_EQ(scans, 2u);
  KernelTestSupport::WriteBytes(jpg, bytes);
  GFXTexture* texture = LoadByName();
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(WaitUntilReady(texture));
  EXPECT_EQ(texture->GetFormat(), kGFXPixelFormatNone);
  EXPECT_EQ(device_->GetTextureObjectCount(), 0u);
  texture->Release();
}

}  // namespace

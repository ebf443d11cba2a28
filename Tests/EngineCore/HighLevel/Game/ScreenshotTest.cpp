// Screenshots of the main render target as BMP, TGA and JPEG, read back by
// Pillow; resampling, rotation, cache files and refusals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/Game/Game.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXRenderTarget.h"

namespace {

using namespace Mirovia::EngineCore;
using Bytes = std::vector<uint8_t>;

// Shared record filled by both callbacks below; result is what OnScreenshot hands back to the
// game, so a test can make the host refuse a screenshot.
struct Capture {
  int calls = 0;
  std::string name;
  Bytes bytes;
  bool result = true;
};

// Counts the call, keeps the file name and a copy of the encoded bytes, then returns
// capture->result; userData must point at a Capture.
bool OnScreenshot(GamePlayer*, const String& name, const Buffer& image, void* userData) {
  auto* capture = static_cast<Capture*>(userData);
  ++capture->calls;
  capture->name = name.GetBuffer();
  capture->bytes.assign(image.GetData(), image.GetData() + image.GetSize());
  return capture->result;
}

// Same recording for the kernel's cache-file callback, which returns 1 every time.
int OnCacheFile(const String& name, const Buffer& content, void* userData) {
  auto* capture = static_cast<Capture*>(userData);
  ++capture->calls;
  capture->name = name.GetBuffer();
  capture->bytes.assign(content.GetData(), content.GetData() + content.GetSize());
  return 1;
}

// Pillow's decode of the bytes: "W H" then the pixels in mode, top row first.
bool PillowDecode(const Bytes& file, const char* mode, uint32_t& width, uint32_t& height, Bytes& pixels) {
  // The counter and the process id give each call its own file pair, so decodes in one run, or in
  // parallel test processes, never share temporary files.
  static int counter = 0;
  const std::string base =
      std::string(MIROVIA_TEST_TMP) + "/screenshot_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  const std::string input = base + ".img";
  const std::string output = base + ".raw";
  FILE* f = std::fopen(input.c_str(), "wb");
  if (!f) return false;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  // The Python script takes the input path, the mode and the output path as arguments, writes the
  // raw pixels to the output path and prints "W H" on stdout for the pipe.
  const std::string command =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "im = im.convert(sys.argv[2]); open(sys.argv[3], 'wb').write(im.tobytes()); "
      "print(im.size[0], im.size[1])\" '" +
      input + "' " + mode + " '" + output + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  unsigned w = 0, h = 0;
  // fields is 2 only when Python printed both numbers; a failed open or convert leaves it lower.
  const int fields = std::fscanf(pipe, "%u %u", &w, &h);
  const int status = pclose(pipe);
  pixels.clear();
  // If Python failed, the raw file may be absent and pixels stays empty; both temporary files are
  // removed in either case.
  if (FILE* raw = std::fopen(output.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(raw)) != EOF) pixels.push_back(uint8_t(c));
    std::fclose(raw);
  }
  std::remove(input.c_str());
  std::remove(output.c_str());
  width = w;
  height = h;
  // width and height are written even on failure, as 0 when nothing was read; success needs both
  // numbers and a zero exit status.
  return fields == 2 && status == 0;
}

// Little-endian 32-bit read at offset at; bytes at through at + 3 must exist, so callers check the
// size first.
uint32_t U32At(const Bytes& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

class ScreenshotTest : public ::testing::Test {
 protected:
  // Makes user 1's player current and routes screenshots into capture_; Refusals relies on user 1
  // being the only player.
  void SetUp() override {
    kernel_ = Kernel::GetInstance();
    kernel_->Init(1);
    device_ = kernel_->GetGraphicsDevice();
    game_ = Game::Create();
    ASSERT_NE(game_, nullptr);
    GamePlayer* player = game_->CreatePlayer(1, Game::kNextFreeRuntimeObjectID, Game::kNextFreeRuntimeObjectID);
    ASSERT_NE(player, nullptr);
    game_->SetCurrentUserID(1);
    game_->SetScreenshotCallback(&OnScreenshot, &capture_);
  }
  void TearDown() override {
    // Cleared first because tests point this callback at a Capture that lives only inside the test
    // body.
    kernel_->SetCacheCreateFileCallback(nullptr, nullptr);
    if (game_) game_->Release();
    kernel_->Shutdown();
  }

  // A frame of width x height whose pixel (x, y), counted from the bottom
  // row, is a smooth ramp with alpha 255 - x.
  void MakeFrame(uint32_t width, uint32_t height) {
    // Each call initialises the device at the new size and installs its main target in the kernel,
    // so one test may call MakeFrame again with another size.
    ASSERT_TRUE(device_->Initialize(width, height));
    kernel_->SetMainRenderTarget(device_->GetMainRenderTarget());
    uint8_t* frame = device_->GetMainRenderTarget()->GetColorBuffer();
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Four bytes per pixel, rows bottom first: in a 13-wide frame, pixel (2, 1) starts at (1 *
        // 13 + 2) * 4 = 60.
        uint8_t* p = frame + (size_t(y) * width + x) * 4;
        p[0] = uint8_t(x * 255 / width);
        p[1] = uint8_t(y * 255 / height);
        p[2] = uint8_t(128 + (x + y) % 64);
        // Alpha falls by one per column, so at x = 47 in a 48-wide frame it is 208.
        p[3] = uint8_t(255 - x);
      }
    }
  }

  // The frame as Pillow reports it: top row first, in RGB or RGBA.
  Bytes FrameTopFirst(uint32_t channels) const {
    const GFXRenderTarget* target = device_->GetMainRenderTarget();
    const uint32_t width = target->GetWidth(), height = target->GetHeight();
    Bytes out;
    // y-- > 0 walks from height - 1 down to 0 without unsigned wrap, turning the bottom-first
    // buffer top first; only the first channels bytes are copied, so RGB drops alpha.
    for (uint32_t y = height; y-- > 0;) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = target->GetColorBuffer() + (size_t(y) * width + x) * 4;
        out.insert(out.end(), p, p + channels);
      }
    }
    return out;
  }

  Kernel* kernel_ = nullptr;
  GFXDevice* device_ = nullptr;
  Game* game_ = nullptr;
  Capture capture_;
};

TEST_F(ScreenshotTest, BMPAndTGAHoldTheFrame) {
  MakeFrame(13, 7);
  struct Case {
    const char* name;
    const char* mode;
    uint32_t channels;
  };
  // BMP is compared in RGB, so its alpha is not checked, while TGA in RGBA must keep alpha too;
  // the upper-case "TGA" name shows the extension is matched without regard to case.
  for (const Case& c : {Case{"shot.bmp", "RGB", 3}, Case{"shot.TGA", "RGBA", 4}}) {
    ASSERT_TRUE(game_->SaveScreenshot(String(c.name), 0, 0, 0)) << c.name;
    EXPECT_EQ(capture_.name, c.name);
    uint32_t width = 0, height = 0;
    Bytes pixels;
    ASSERT_TRUE(PillowDecode(capture_.bytes, c.mode, width, height, pixels)) << c.name;
    EXPECT_EQ(width, 13u);
    EXPECT_EQ(height, 7u);
    EXPECT_EQ(pixels, FrameTopFirst(c.channels)) << c.name;
  }
  // The BMP header: 32 bits per pixel, rows of 52 bytes.
  ASSERT_TRUE(game_->SaveScreenshot(String("shot.bmp"), 0, 0, 0));
  const Bytes& bmp = capture_.bytes;
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // 13 * 4 * 7 = 364 pixel bytes plus the 54-byte header gives 418; rows of 52 bytes are already a
  // multiple of 4, so no padding is expected.
  EXPECT_EQ(U32At(bmp, 2), 54u + 13 * 4 * 7);
  EXPECT_EQ(bmp.size(), 54u + 13 * 4 * 7);
  EXPECT_EQ(U32At(bmp, 10), 54u);
  // Bits per pixel sit at offset 28 and the image size at offset 34.
  EXPECT_EQ(bmp[28], 32);
  EXPECT_EQ(U32At(bmp, 34), 13u * 4 * 7);
}

TEST_F(ScreenshotTest, JPEGMatchesCjpegAtQuality90) {
  MakeFrame(48, 32);
  ASSERT_TRUE(game_->SaveScreenshot(String("shot.jpg"), 0, 0, 0));
  uint32_t width = 0, height = 0;
  Bytes pixels;
  ASSERT_TRUE(PillowDecode(capture_.bytes, "RGB", width, height, pixels));
  EXPECT_EQ(width, 48u);
  EXPECT_EQ(height, 32u);

  // The same frame, upright, through cjpeg with the same quality.
  const std::string base = std::string(MIROVIA_TEST_TMP) + "/screenshot_cjpeg_" + std::to_string(getpid());
  // The reference is the frame top first in RGB, written as a binary PPM whose header matches the
  // 48 x 32 size.
  const Bytes frame = FrameTopFirst(3);
  const std::string header = "P6\n48 32\n255\n";
  FILE* f = std::fopen((base + ".ppm").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(header.data(), 1, header.size(), f);
  std::fwrite(frame.data(), 1, frame.size(), f);
  std::fclose(f);
  // Needs cjpeg on the PATH; std::system returns 0 only when the command succeeded.
  ASSERT_EQ(std::system(("cjpeg -quality 90 -outfile '" + base + ".jpg' '" + base + ".ppm'").c_str()), 0);
  Bytes reference;
  if (FILE* jpg = std::fopen((base + ".jpg").c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(jpg)) != EOF) reference.push_back(uint8_t(c));
    std::fclose(jpg);
  }
  std::remove((base + ".ppm").c_str());
  std::remove((base + ".jpg").c_str());
  Bytes expected;
  ASSERT_TRUE(PillowDecode(reference, "RGB", width, height, expected));
  // Decoded pixels are compared, not file bytes, so header and marker differences do not matter,
  // but every sample must equal the cjpeg result.
  EXPECT_EQ(pixels, expected);
}

// A 1 x 1 frame is smaller than one JPEG block; only the decoded size is checked for each format.
TEST_F(ScreenshotTest, TinyFramesEncode) {
  MakeFrame(1, 1);
  for (const char* name : {"tiny.jpg", "tiny.tga", "tiny.bmp"}) {
    ASSERT_TRUE(game_->SaveScreenshot(String(name), 0, 0, 0)) << name;
    uint32_t width = 0, height = 0;
    Bytes pixels;
    ASSERT_TRUE(PillowDecode(capture_.bytes, "RGB", width, height, pixels)) << name;
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
  }
}

TEST_F(ScreenshotTest, SizeAndRotation) {
  struct Case {
    const char* what;
    uint32_t frameWidth, frameHeight;
    uint32_t width, height;
    int16_t rotation;
    uint32_t expectedWidth, expectedHeight;
  };
  const Case cases[] = {
      {"size kept", 48, 32, 0, 0, 0, 48, 32},
      {"both differ", 48, 32, 24, 16, 0, 24, 16},
      {"only the width differs", 48, 32, 24, 32, 0, 24, 32},
      {"only the height differs", 48, 32, 48, 8, 0, 48, 8},
      {"one zero keeps the frame", 48, 32, 24, 0, 0, 48, 32},
      {"turned 90", 48, 32, 0, 0, 90, 32, 48},
      {"turned -90", 48, 32, 0, 0, -90, 32, 48},
      {"turned 180", 48, 32, 0, 0, 180, 48, 32},
  };
  for (const Case& c : cases) {
    MakeFrame(c.frameWidth, c.frameHeight);
    device_->SetScreenRotation(c.rotation);
    // The last two arguments are the wanted width and height; both 0, or either one 0 as in the 24
    // x 0 case, keeps the frame size.
    ASSERT_TRUE(game_->SaveScreenshot(String("shot.tga"), 0, c.width, c.height)) << c.what;
    // The size straight from the TGA header; Pillow checks the pixels of the half turn.
    ASSERT_GE(capture_.bytes.size(), 18u);
    // The TGA header holds width at bytes 12-13 and height at bytes 14-15, little-endian.
    EXPECT_EQ(uint32_t(capture_.bytes[12] | capture_.bytes[13] << 8), c.expectedWidth) << c.what;
    EXPECT_EQ(uint32_t(capture_.bytes[14] | capture_.bytes[15] << 8), c.expectedHeight) << c.what;
    // Only the half turn keeps the frame size, so its pixels can be compared directly with the
    // frame.
    if (c.rotation == 180) {
      uint32_t width = 0, height = 0;
      Bytes pixels;
      ASSERT_TRUE(PillowDecode(capture_.bytes, "RGBA", width, height, pixels)) << c.what;
      // Half a turn: the image read backwards.
      const Bytes frame = FrameTopFirst(4);
      Bytes reversed;
      // i steps from the end down to 4, taking 4-byte pixels backwards; for 48 x 32 the last of
      // 1536 pixels comes first.
      for (size_t i = frame.size(); i >= 4; i -= 4) reversed.insert(reversed.end(), &frame[i - 4], &frame[i]);
      EXPECT_EQ(pixels, reversed) << c.what;
    }
  }
  // Reset so the device is left unrotated.
  device_->SetScreenRotation(0);
}

TEST_F(ScreenshotTest, CacheFileWithoutExtensionIsTGA) {
  MakeFrame(8, 4);
  Capture cache;
  kernel_->SetCacheCreateFileCallback(&OnCacheFile, &cache);
  // Mode 1 sends the file to the kernel's cache callback, and a name without an extension gets
  // ".tga".
  ASSERT_TRUE(game_->SaveScreenshot(String("shot"), 1, 0, 0));
  EXPECT_EQ(capture_.calls, 0) << "a cache file does not go to the host";
  EXPECT_EQ(cache.calls, 1);
  EXPECT_EQ(cache.name.substr(cache.name.size() - 8), "shot.tga");
  ASSERT_GE(cache.bytes.size(), 18u);
  // Byte 2 is the TGA image type; 10 is run-length encoded true colour.
  EXPECT_EQ(cache.bytes[2], 10) << "run-length TGA";
  uint32_t width = 0, height = 0;
  Bytes pixels;
  ASSERT_TRUE(PillowDecode(cache.bytes, "RGBA", width, height, pixels));
  EXPECT_EQ(pixels, FrameTopFirst(4));
}

TEST_F(ScreenshotTest, Refusals) {
  MakeFrame(8, 4);
  // Each refusal is checked on its own, and the changed state is put back before the next one.
  EXPECT_FALSE(game_->SaveScreenshot(String("shot"), 0, 0, 0)) << "no extension outside mode 1";
  EXPECT_FALSE(game_->SaveScreenshot(String("shot.png"), 0, 0, 0)) << "unknown extension";
  capture_.result = false;
  EXPECT_FALSE(game_->SaveScreenshot(String("shot.bmp"), 0, 0, 0)) << "the callback's result";
  capture_.result = true;
  game_->SetCurrentUserID(7);
  EXPECT_FALSE(game_->SaveScreenshot(String("shot.bmp"), 0, 0, 0)) << "no current player";
  game_->SetCurrentUserID(1);
  game_->SetScreenshotCallback(nullptr, nullptr);
  Capture cache;
  kernel_->SetCacheCreateFileCallback(&OnCacheFile, &cache);
  // With no host callback set, mode 1 fails too and the cache callback is never reached.
  EXPECT_FALSE(game_->SaveScreenshot(String("shot.tga"), 1, 0, 0)) << "no host callback, even for the cache";
  EXPECT_EQ(cache.calls, 0);
}

}  // namespace

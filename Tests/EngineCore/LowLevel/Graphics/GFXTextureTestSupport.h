#pragma once

// What the texture tests share: a started kernel whose device is up, a
// texture to create or load into, scratch files, shell tools, and the
// read-back of what the device received.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace GFXTextureTestSupport {

using Bytes = std::vector<uint8_t>;

// Distinct bytes, so that data read from the wrong place shows.
inline Bytes Payload(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(file);
  return bytes;
}

// Runs a command of the shell; true when it exits with 0.
inline bool Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A binary PPM of width x height pixels with a smooth pattern.
inline Bytes MakePPM(uint32_t width, uint32_t height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes bytes(header.begin(), header.end());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      bytes.push_back(uint8_t(x * 255 / width));
      bytes.push_back(uint8_t(y * 255 / height));
      bytes.push_back(uint8_t((x ^ y) & 0xFF));
    }
  }
  return bytes;
}

// The kernel started with its device up, and a texture. Suites derive and
// adjust the device's capabilities in their own SetUp.
class TextureFixture : public ::testing::Test {
 protected:
  // scratch names the group of the per-test scratch directory; null: none.
  explicit TextureFixture(const char* scratch = nullptr, uint32_t width = 64, uint32_t height = 64)
      : scratch_(scratch), frameWidth_(width), frameHeight_(height) {}

  void SetUp() override {
    kernel_ = Mirovia::EngineCore::Kernel::GetInstance();
    kernel_->Init(1);
    device_ = kernel_->GetGraphicsDevice();
    ASSERT_NE(device_, nullptr);
    ASSERT_TRUE(device_->Initialize(frameWidth_, frameHeight_));
    if (scratch_) {
      directory_ = KernelTestSupport::MakeScratchDirectory((std::string(scratch_) + "_" + std::to_string(getpid())).c_str());
    }
    texture_ = Mirovia::EngineCore::GFXTexture::Allocate();
    ASSERT_NE(texture_, nullptr);
  }
  void TearDown() override {
    if (texture_) texture_->Release();
    texture_ = nullptr;
    kernel_->Shutdown();
  }

  Mirovia::EngineCore::GFXDevice::Capabilities& Caps() { return device_->GetCapabilities(); }

  // Writes a scratch file; its path as the engine takes it.
  Mirovia::EngineCore::String Write(const std::string& name, const Bytes& bytes) {
    const std::string path = directory_ + name;
    KernelTestSupport::WriteBytes(path, bytes);
    return Mirovia::EngineCore::String(path.c_str());
  }

  // Loads a scratch file through one loader and checks the outcome: whether
  // it loads, and the only warning it logs (a format whose %s stands for
  // the path; null: it logs none).
  void ExpectLoad(bool (Mirovia::EngineCore::GFXTexture::*loader)(const Mirovia::EngineCore::String&),
                  const std::string& fileName, const Bytes& file, bool loads, const char* warning) {
    KernelTestSupport::LogCapture log;
    const Mirovia::EngineCore::String path = Write(fileName, file);
    EXPECT_EQ((texture_->*loader)(path), loads);
    if (warning) {
      char expected[1024];
      std::snprintf(expected, sizeof(expected), warning, path.GetBuffer());
      EXPECT_EQ(log.Warnings(), std::vector<std::string>{expected});
    } else {
      EXPECT_TRUE(log.Warnings().empty());
    }
    if (!loads) {
      EXPECT_EQ(texture_->GetFormat(), Mirovia::EngineCore::kGFXPixelFormatNone);
    }
  }

  // One level as the device received it; empty when it has none.
  Bytes Level(uint32_t level) const {
    uint32_t size = 0;
    const uint8_t* data = device_->GetTextureLevelData(texture_->GetDeviceTexture(), level, size);
    return data ? Bytes(data, data + size) : Bytes();
  }
  Bytes Level0() const { return Level(0); }

  // Every level the device received, one after the other.
  Bytes Uploaded() const {
    Bytes all;
    for (uint32_t level = 0; level < texture_->GetMipmapLevels(); ++level) {
      const Bytes data = Level(level);
      if (data.empty()) break;
      all.insert(all.end(), data.begin(), data.end());
    }
    return all;
  }

  Mirovia::EngineCore::Kernel* kernel_ = nullptr;
  Mirovia::EngineCore::GFXDevice* device_ = nullptr;
  Mirovia::EngineCore::GFXTexture* texture_ = nullptr;
  std::string directory_;

 private:
  const char* scratch_;
  uint32_t frameWidth_;
  uint32_t frameHeight_;
};

}  // namespace GFXTextureTestSupport

// The PVR, ETC and ATC texture loaders: hand-built containers handed to the
// device as they are, levels bounded by what the file holds, refusals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/ImageUtils_PVR.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;
using GFXTextureTestSupport::Bytes;
using GFXTextureTestSupport::Concat;
using GFXTextureTestSupport::Payload;
using GFXTextureTestSupport::TextureFixture;

// Builds a version 3 PVR file: 13 little-endian 32-bit fields (52 bytes), then the metadata bytes,
// then the payload. Height goes before width in the field order.
Bytes Version3(uint32_t magic, uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t levels,
               uint32_t metadata, const Bytes& payload) {
  // Bytes past the header stay 0x5C, so the metadata holds filler the loader must skip.
  Bytes file(52 + metadata, 0x5C);
  const uint32_t fields[13] = {magic, 0, pixelFormat, 0, 0, 0, height, width, 1, 1, 1, levels, metadata};
  for (uint32_t i = 0; i < 13; ++i) ByteOrder::WriteUInt32LE(&file[i * 4], fields[i]);
  return Concat({file, payload});
}

// Builds a legacy PVR file: a 52-byte header of 13 little-endian fields whose first field is that
// size, then the payload. The tag sits in field 11 and can be overridden to exercise its check.
Bytes Legacy(uint32_t pixelType, uint32_t alphaMask, uint32_t width, uint32_t height, uint32_t mipmaps,
             const Bytes& payload, uint32_t tag = ImageUtils::kPVRLegacyTag) {
  Bytes file(52, 0);
  const uint32_t fields[13] = {
      52, height, width, mipmaps, 0x00010000u | pixelType, uint32_t(payload.size()), 4, 0, 0, 0, alphaMask, tag, 1};
  for (uint32_t i = 0; i < 13; ++i) ByteOrder::WriteUInt32LE(&file[i * 4], fields[i]);
  return Concat({file, payload});
}

// KTX 1.1 header (no key/value data) and the levels, each with its size.
Bytes KTX(uint32_t internalFormat, uint32_t width, uint32_t height, const std::vector<Bytes>& levels,
          bool goodIdentifier = true) {
  // The 12-byte identifier opens the file.
  Bytes file = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  // Changing byte 5 breaks the identifier for the "not KTX" case.
  if (!goodIdentifier) file[5] = '2';
  // Thirteen fields follow the identifier, making a 64-byte header; the level count is taken from
  // the vector.
  const uint32_t fields[13] = {0x04030201u, 0, 1, 0, internalFormat,          0x1907, width,
                               height,      0, 0, 1, uint32_t(levels.size()), 0};
  for (uint32_t field : fields) {
    uint8_t b[4];
    ByteOrder::WriteUInt32LE(b, field);
    file.insert(file.end(), b, b + 4);
  }
  // Each level is written as its 4-byte little-endian size followed by its bytes.
  for (const Bytes& level : levels) {
    uint8_t b[4];
    ByteOrder::WriteUInt32LE(b, uint32_t(level.size()));
    file.insert(file.end(), b, b + 4);
    file.insert(file.end(), level.begin(), level.end());
  }
  return file;
}

class GFXTextureCompressedLoaderTest : public TextureFixture {
 protected:
  GFXTextureCompressedLoaderTest() : TextureFixture("t3loaders") {}
  void SetUp() override {
    TextureFixture::SetUp();
    // The loaders are exercised with all three compressed families enabled; the last test turns
    // them off.
    if (!HasFatalFailure()) Caps().pvrtc = Caps().etc1 = Caps().atc = true;
  }
};

}  // namespace

TEST_F(GFXTextureCompressedLoaderTest, PVRFilesLoadTheirLevelsAsStored) {
  // 4 bpp 8 x 8: every level is at least 2 x 2 blocks (32 bytes); 2 bpp
  // 16 x 16: 2 x 4 blocks, then 2 x 2.
  const Bytes fourBpp = Payload(32 * 4, 1);
  const Bytes twoBpp = Concat({Payload(64, 9), Payload(32 * 4, 50)});
  struct Case {
    const char* name;
    Bytes file;
    GFXPixelFormat format;
    uint32_t width, height, levels;
    Bytes payload;
  };
  // A legacy mipmap count excludes the base level, so 0 gives 1 level and 8 gives 9. The 256 x 256
  // chain is 32768 + 8192 + 2048 + 512 + 128 + 4 x 32 = 43776 bytes, with its four smallest levels
  // clamped to 32.
  const Case cases[] = {
      {"version 3", Version3(ImageUtils::kPVRMagic, 3, 8, 8, 4, 0, fourBpp), kGFXPixelFormatPVRTC_RGBA4, 8, 8, 4,
       fourBpp},
      {"magic in the other order, 15 bytes of metadata",
       Version3(ImageUtils::kPVRMagicSwapped, 3, 8, 8, 4, 15, fourBpp), kGFXPixelFormatPVRTC_RGBA4, 8, 8, 4, fourBpp},
      {"version 3 RGB 2 bpp", Version3(ImageUtils::kPVRMagic, 0, 16, 16, 5, 0, twoBpp), kGFXPixelFormatPVRTC_RGB2, 16,
       16, 5, twoBpp},
      {"legacy, mipmap count 0", Legacy(0x19, 0, 8, 8, 0, Payload(32, 3)), kGFXPixelFormatPVRTC_RGB4, 8, 8, 1,
       Payload(32, 3)},
      {"legacy, mipmap count 8", Legacy(0x0D, 0xFF, 256, 256, 8, Payload(43776, 4)), kGFXPixelFormatPVRTC_RGBA4, 256,
       256, 9, Payload(43776, 4)},
      {"legacy 2 bpp with alpha", Legacy(0x18, 1, 16, 16, 4, twoBpp), kGFXPixelFormatPVRTC_RGBA2, 16, 16, 5, twoBpp},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ASSERT_TRUE(texture_->LoadPVR(Write("a.pvr", c.file))) << c.name;
    EXPECT_EQ(texture_->GetFormat(), c.format) << c.name;
    EXPECT_EQ(texture_->GetWidth(), c.width) << c.name;
    EXPECT_EQ(texture_->GetHeight(), c.height) << c.name;
    EXPECT_EQ(texture_->GetMipmapLevels(), c.levels) << c.name;
    // The payload reaches the device byte for byte, whatever header or metadata surrounds it.
    EXPECT_EQ(Uploaded(), c.payload) << c.name;
    EXPECT_TRUE(log.Warnings().empty()) << c.name;
    texture_->Unload();
  }
}

TEST_F(GFXTextureCompressedLoaderTest, PVRRefusalsAndShortFiles) {
  const Bytes level = Payload(32, 7);
  Bytes hugeMetadata = Version3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, level);
  // Offset 48 is field 12, the metadata size; 0xFFFFFF00 places the metadata far past the end of
  // the file.
  ByteOrder::WriteUInt32LE(&hugeMetadata[48], 0xFFFFFF00u);
  struct Case {
    const char* name;
    Bytes file;
    const char* warning;  // with %s for the path; null: silent
    bool loads;
    uint32_t levels;
  };
  // "52 bytes" is a header with no payload and fails silently. Level 0 one byte short carries 31
  // of 32 bytes. The "holds N of its M" cases load their complete levels and report the rest
  // missing.
  const Case cases[] = {
      {"legacy without tag", Legacy(0x19, 0, 8, 8, 0, level, 0x12345678u),
       "The file \"%s\" doesn't appear to be a valid .pvr file !", false, 0},
      {"version 3 ETC1", Version3(ImageUtils::kPVRMagic, 6, 8, 8, 1, 0, level),
       "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !", false, 0},
      {"legacy ETC1", Legacy(0x36, 0, 8, 8, 0, level),
       "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !", false, 0},
      {"52 bytes", Bytes(Version3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, {})), nullptr, false, 0},
      {"level 0 one byte short", Version3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, Payload(31, 1)),
       "The file \"%s\" is too short for its 8x8 image", false, 0},
      {"metadata past the end", hugeMetadata, "The file \"%s\" is too short for its 8x8 image", false, 0},
      {"legacy levels beyond its data", Legacy(0x19, 0, 8, 8, 2, level),
       "The file \"%s\" holds 1 of its 3 mipmap levels", true, 1},
      {"three levels declared, two there", Version3(ImageUtils::kPVRMagic, 2, 8, 8, 3, 0, Payload(64, 2)),
       "The file \"%s\" holds 2 of its 3 mipmap levels", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLoad(&GFXTexture::LoadPVR, "b.pvr", c.file, c.loads, c.warning);
    // A refused file leaves 0 levels.
    EXPECT_EQ(texture_->GetMipmapLevels(), c.levels);
    texture_->Unload();
  }
  // A missing file and an empty path both fail.
  EXPECT_FALSE(texture_->LoadPVR(String((directory_ + "missing.pvr").c_str())));
  EXPECT_FALSE(texture_->LoadPVR(String("")));
}

TEST_F(GFXTextureCompressedLoaderTest, ETCFilesUseThePVRContainer) {
  // ETC1 16 x 16: 4 x 4 blocks of 8 bytes, then 2 x 2, then 1.
  const Bytes chain = Payload(128 + 32 + 8, 5);
  LogCapture log;
  // Version 3 format 6 loads as ETC1, with the 7 metadata bytes skipped.
  ASSERT_TRUE(texture_->LoadETC(Write("a.etc", Version3(ImageUtils::kPVRMagic, 6, 16, 16, 3, 7, chain))));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatETC1);
  EXPECT_EQ(texture_->GetMipmapLevels(), 3u);
  EXPECT_EQ(Uploaded(), chain);
  texture_->Unload();

  // The legacy mipmap count of 2 means three levels, so the same 168-byte chain serves both
  // headers.
  ASSERT_TRUE(texture_->LoadETC(Write("b.etc", Legacy(0x36, 0, 16, 16, 2, chain))));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatETC1);
  EXPECT_EQ(Uploaded(), chain);
  EXPECT_TRUE(log.Warnings().empty());
  texture_->Unload();

  struct Case {
    const char* name;
    Bytes file;
    const char* warning;
  };
  // Every case is refused with a warning and none loads. The short case has 127 of the 128 bytes a
  // 16 x 16 ETC1 level takes.
  const Case cases[] = {
      {"version 3 pixel format 7", Version3(ImageUtils::kPVRMagic, 7, 16, 16, 3, 0, chain),
       "The file \"%s\" doesn't appear to be compressed using ETC1 !"},
      {"legacy PVRTC", Legacy(0x19, 0, 16, 16, 0, chain),
       "The file \"%s\" doesn't appear to be compressed using ETC1 !"},
      {"legacy without tag", Legacy(0x36, 0, 16, 16, 0, chain, 0),
       "The file \"%s\" doesn't appear to be a valid .etc file !"},
      {"level 0 short", Version3(ImageUtils::kPVRMagic, 6, 16, 16, 1, 0, Payload(127, 1)),
       "The file \"%s\" is too short for its 16x16 image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLoad(&GFXTexture::LoadETC, "c.etc", c.file, false, c.warning);
  }
}

TEST_F(GFXTextureCompressedLoaderTest, ATCFilesPackTheirLevels) {
  // ATC RGBA 16 x 16 with 5 levels: 4 x 4 blocks of 16 bytes, then 2 x 2,
  // then one block each.
  const std::vector<Bytes> levels = {Payload(256, 1), Payload(64, 2), Payload(16, 3), Payload(16, 4), Payload(16, 5)};
  LogCapture log;
  // Internal format 0x8C93 loads as ATC RGBA, and all five sizes chain into one upload.
  ASSERT_TRUE(texture_->LoadATC(Write("a.atc", KTX(0x8C93, 16, 16, levels))));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatATC_RGBA);
  EXPECT_EQ(texture_->GetMipmapLevels(), 5u);
  EXPECT_EQ(Uploaded(), Concat({levels[0], levels[1], levels[2], levels[3], levels[4]}));
  texture_->Unload();

  const std::vector<Bytes> rgb = {Payload(32, 6), Payload(8, 7)};
  // 0x8C92 loads as ATC RGB. An 8 x 8 level in 32 bytes is four blocks of 8 bytes, and the 4 x 4
  // level is one block.
  ASSERT_TRUE(texture_->LoadATC(Write("b.atc", KTX(0x8C92, 8, 8, rgb))));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatATC_RGB);
  EXPECT_EQ(Uploaded(), Concat({rgb[0], rgb[1]}));
  EXPECT_TRUE(log.Warnings().empty());
  texture_->Unload();

  Bytes cut = KTX(0x8C93, 16, 16, levels);
  // Dropping the final byte leaves the fifth level one byte short.
  cut.resize(cut.size() - 1);
  // The third level claims 20 bytes instead of 16, so loading stops after two levels.
  Bytes wrongSize = KTX(0x8C93, 16, 16, {levels[0], levels[1], Payload(20, 3)});
  Bytes headerOnly = KTX(0x8C92, 16, 16, {});
  // Cut to just the 64-byte header, with no level size after it.
  headerOnly.resize(64);
  struct Case {
    const char* name;
    Bytes file;
    const char* warning;
    bool loads;
    uint32_t levels;
  };
  const Case cases[] = {
      {"not KTX", KTX(0x8C93, 16, 16, levels, false), "The file \"%s\" doesn't appear to be a valid .atc file !", false,
       0},
      {"ETC2 internal format", KTX(0x8D64, 16, 16, levels),
       "The file \"%s\" doesn't appear to be compressed using ATC !", false, 0},
      {"last level cut", cut, "The file \"%s\" holds 4 of its 5 mipmap levels", true, 4},
      {"a level of the wrong size", wrongSize, "The file \"%s\" holds 2 of its 3 mipmap levels", true, 2},
      {"level 0 short", KTX(0x8C92, 16, 16, {Payload(127, 1)}), "The file \"%s\" is too short for its 16x16 image",
       false, 0},
      {"64 bytes", headerOnly, nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLoad(&GFXTexture::LoadATC, "c.atc", c.file, c.loads, c.warning);
    EXPECT_EQ(texture_->GetMipmapLevels(), c.levels);
    if (c.loads) {
      // Only the levels that loaded are uploaded: 256 + 64 + 16 + 16 = 352 bytes for the cut file,
      // and 320 for the wrong-size one.
      EXPECT_EQ(Uploaded().size(), GFXTexture::GetChainDataSize(kGFXPixelFormatATC_RGBA, 16, 16, c.levels));
    }
    texture_->Unload();
  }
}

TEST_F(GFXTextureCompressedLoaderTest, DevicesWithoutTheFormatDeclineSilently) {
  GFXDevice::Capabilities& caps = device_->GetCapabilities();
  // With the three flags off, each loader returns false and logs nothing, even for a 100-byte file
  // of 0x42.
  caps.pvrtc = caps.etc1 = caps.atc = false;
  const String pvr = Write("a.pvr", Version3(ImageUtils::kPVRMagic, 3, 8, 8, 1, 0, Payload(32, 1)));
  const String etc = Write("a.etc", Version3(ImageUtils::kPVRMagic, 6, 8, 8, 1, 0, Payload(32, 1)));
  const String atc = Write("a.atc", KTX(0x8C92, 8, 8, {Payload(32, 1)}));
  // Even files that would be refused with a warning stay quiet.
  const String bad = Write("bad", Bytes(100, 0x42));
  LogCapture log;
  for (const String* path : {&pvr, &bad}) EXPECT_FALSE(texture_->LoadPVR(*path));
  for (const String* path : {&etc, &bad}) EXPECT_FALSE(texture_->LoadETC(*path));
  for (const String* path : {&atc, &bad}) EXPECT_FALSE(texture_->LoadATC(*path));
  EXPECT_TRUE(log.Warnings().empty());
  EXPECT_TRUE(log.Errors().empty());
  // Turning the flags back on lets the same files load, so the silent refusals came from the
  // capabilities.
  caps.pvrtc = caps.etc1 = caps.atc = true;
  EXPECT_TRUE(texture_->LoadPVR(pvr));
  EXPECT_TRUE(texture_->LoadETC(etc));
  EXPECT_TRUE(texture_->LoadATC(atc));
}

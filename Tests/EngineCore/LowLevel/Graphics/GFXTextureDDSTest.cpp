// The DDS and DDZ texture loaders: ImageMagick files (DDZ made from them by
// Python's zlib), hand-built 16-bit layouts, and short or corrupt files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "ImageCodecOracle.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/ImageUtils_DXT.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;
using MiroviaImageOracle::Bytes;
using GFXTextureTestSupport::Payload;
using GFXTextureTestSupport::TextureFixture;

// FourCC codes as the loader reads them: the little-endian 32-bit value at file offset 84. The
// hand-built files pair them with pixel flag 0x4 and a bit count of zero.
constexpr uint32_t kFourCCDXT1 = 0x31545844u;
constexpr uint32_t kFourCCDXT5 = 0x35545844u;

// A DDS header (magic included) and the payload.
Bytes DDSFile(uint32_t width, uint32_t height, uint32_t levels, uint32_t pixelFlags, uint32_t fourCC, uint32_t bitCount,
              uint32_t alphaMask, const Bytes& payload, const char* magic = "DDS ") {
  // Sized at once: g++ sees false bounds problems in inserts of the payload.
  Bytes file(128 + payload.size(), 0);
  // Only the first four characters of magic are copied, so a replacement such as "DDZ " must have
  // at least four; every header byte not written below stays zero.
  for (int i = 0; i < 4; ++i) file[i] = uint8_t(magic[i]);
  // Offsets count from the start of the file, magic included, so each is the DDS header's own
  // offset plus 4: size 124, height before width, mipmap count at 28, then the pixel format's
  // size, flags, FourCC, bit count and alpha mask. No R, G or B masks are written, so the 16-bit
  // layouts are told apart by flags, bit count and alpha mask alone.
  const std::pair<size_t, uint32_t> fields[] = {{4, 124},       {8, 0x1007},        {12, height},   {16, width},
                                                {28, levels},   {76, 32},           {80, pixelFlags}, {84, fourCC},
                                                {88, bitCount}, {104, alphaMask}};
  for (const auto& f : fields) ByteOrder::WriteUInt32LE(&file[f.first], f.second);
  // The file is exactly 128 bytes plus the payload, so the short-file cases decide to the byte how
  // much level data follows the header.
  std::copy(payload.begin(), payload.end(), file.begin() + 128);
  return file;
}

// Keeps the first size bytes; size must not exceed bytes.size(). Used for a header cut to 124
// bytes and for chains one byte short.
Bytes Cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

// Python's zlib over the data after the header, with the DDZ magic.
Bytes ToDDZ(const Bytes& dds) {
  const std::string in = MiroviaImageOracle::TempPath("ddz_in", "dds");
  const std::string out = MiroviaImageOracle::TempPath("ddz_out", "ddz");
  Bytes result;
  // Python keeps header bytes 4 to 127, puts "DDZ " in place of the magic and replaces everything
  // from byte 128 with one level-9 zlib stream. If the write or the run fails, result stays empty,
  // which the callers' size checks catch.
  if (MiroviaImageOracle::WriteBytes(in, dds) &&
      MiroviaImageOracle::Run(std::string(MiroviaImageOracle::kPython) +
                              " -c \"import sys, zlib; d = open(sys.argv[1], 'rb').read(); "
                              "open(sys.argv[2], 'wb').write(b'DDZ ' + d[4:128] + zlib.compress(d[128:], 9))\" '" +
                              in + "' '" + out + "'")) {
    result = MiroviaImageOracle::ReadBytes(out);
  }
  // Both temporary files are removed whether or not the conversion worked.
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

class GFXTextureDDSTest : public TextureFixture {
 protected:
  GFXTextureDDSTest() : TextureFixture("t2dds") {}
  void SetUp() override {
    TextureFixture::SetUp();
    // S3TC is on for every test here, so DXT files stay compressed unless a test turns it off. It
    // is set only when the base setup had no fatal failure.
    if (!HasFatalFailure()) Caps().s3tc = true;
  }
};

}  // namespace

// DXT levels go to the device as stored: every level of the file, whole
// blocks each, and the CPU copy holds them all.
TEST_F(GFXTextureDDSTest, DXTFilesUploadTheirLevelsAsStored) {
  // Makes the texture keep the CPU copy that is checked at the end of each case.
  device_->GetCapabilities().keepTextureCopies = true;
  const struct {
    const char* name;
    uint32_t width, height, channels;
    const char* options;
    GFXPixelFormat format;
    uint32_t levels;
  } cases[] = {
      {"DXT1 64x64", 64, 64, 3, "-define dds:compression=dxt1", kGFXPixelFormatDXT1, 7},
      {"DXT5 32x16", 32, 16, 4, "-define dds:compression=dxt5", kGFXPixelFormatDXT5, 6},
      {"DXT5 three extra levels", 32, 32, 4, "-define dds:compression=dxt5 -define dds:mipmaps=3", kGFXPixelFormatDXT5, 4},
      {"DXT1 one level", 16, 8, 3, "-define dds:compression=dxt1 -define dds:mipmaps=0", kGFXPixelFormatDXT1, 1},
  };
  // Level counts follow the larger side: 64x64 gives 64, 32, 16, 8, 4, 2, 1, seven levels; 32x16
  // ends after six. dds:mipmaps=3 adds three levels to level 0, giving four; dds:mipmaps=0 leaves
  // one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes source = MiroviaImageOracle::MakeImage(c.width, c.height, c.channels, 7, true);
    const Bytes file = MiroviaImageOracle::ConvertImage(c.width, c.height, c.channels, source, c.options, "dds");
    ASSERT_GT(file.size(), 128u);
    ASSERT_TRUE(texture_->LoadDDS(Write("made.dds", file)));
    EXPECT_EQ(texture_->GetFormat(), c.format);
    EXPECT_EQ(texture_->GetMipmapLevels(), c.levels);
    EXPECT_EQ(texture_->GetWidth(), c.width);
    EXPECT_EQ(texture_->GetHeight(), c.height);
    // Everything after the 128-byte header is level data, so the upload must equal the file's tail
    // byte for byte, with every level included.
    const Bytes stored(file.begin() + 128, file.end());
    EXPECT_EQ(Uploaded(), stored);
    ASSERT_NE(texture_->GetCPUCopy(), nullptr);
    // The size is checked before the bytes, so the comparison reads no further than the copy
    // holds.
    EXPECT_EQ(GFXTexture::GetPixelDataSize(texture_->GetCPUCopy()), stored.size());
    EXPECT_EQ(Bytes(texture_->GetCPUCopy(), texture_->GetCPUCopy() + stored.size()), stored);
  }
}

// Without S3TC the texture is decoded to RGBA; the pixels agree with
// Pillow's decode of the same file within the 5-6-5 widening.
TEST_F(GFXTextureDDSTest, DXTOnADeviceWithoutS3TCIsDecoded) {
  // Without S3TC the loader has to decode the DXT5 blocks itself.
  device_->GetCapabilities().s3tc = false;
  const Bytes source = MiroviaImageOracle::MakeImage(32, 32, 4, 3, true);
  const Bytes file = MiroviaImageOracle::ConvertImage(32, 32, 4, source, "-define dds:compression=dxt5", "dds");
  ASSERT_TRUE(texture_->LoadDDS(Write("made.dds", file)));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatRGBA);
  // For 32x32 that is 32, 16, 8, 4, 2, 1: six levels built by the loader, not read from the file.
  EXPECT_EQ(texture_->GetMipmapLevels(), 6u);  // generated from level 0
  uint32_t w = 0, h = 0;
  Bytes pillow;
  ASSERT_TRUE(MiroviaImageOracle::PillowDecodeBytes(file, "dds", "RGBA", w, h, pillow));
  const Bytes level0 = Level0();
  // Both calls allow a difference of at most 8 between the loader's level 0 and Pillow's RGBA
  // decode.
  EXPECT_LE(MiroviaImageOracle::MaxDifference(level0, pillow, 4, 3), 8);
  EXPECT_LE(MiroviaImageOracle::MaxDifference(level0, pillow, 4, 4), 8);
}

// Uncompressed files: B, G, R(, A) bytes become R, G, B(, A), exactly the
// picture ImageMagick was given; stored levels are replaced by generated ones.
TEST_F(GFXTextureDDSTest, UncompressedFilesBecomeRGBAndRGBA) {
  // Three channels are 24-bit BGR data and become RGB; four are BGRA and become RGBA.
  for (uint32_t channels : {3u, 4u}) {
    SCOPED_TRACE(channels);
    const Bytes source = MiroviaImageOracle::MakeImage(16, 16, channels, 4);
    const Bytes file = MiroviaImageOracle::ConvertImage(16, 16, channels, source, "-define dds:compression=none", "dds");
    ASSERT_TRUE(texture_->LoadDDS(Write("made.dds", file)));
    EXPECT_EQ(texture_->GetFormat(), channels == 4 ? kGFXPixelFormatRGBA : kGFXPixelFormatRGB);
    // A 16x16 full chain is 16, 8, 4, 2, 1, five levels, whatever the file stored.
    EXPECT_EQ(texture_->GetMipmapLevels(), 5u);
    // Exact equality holds because uncompressed data loses nothing; only the byte order of each
    // pixel changes.
    EXPECT_EQ(Level0(), source);
  }
}

TEST_F(GFXTextureDDSTest, SixteenBitLayouts) {
  LogCapture log;
  // R5G6B5 goes up as stored.
  const Bytes rgb565 = Payload(8 * 8 * 2, 1);
  // Pixel flag 0x40 with 16 bits and no alpha mask selects R5G6B5.
  ASSERT_TRUE(texture_->LoadDDS(Write("565.dds", DDSFile(8, 8, 1, 0x40, 0, 16, 0, rgb565))));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatR5G6B5);
  EXPECT_EQ(Level0(), rgb565);

  // A4R4G4B4 (first byte G<<4|B, second A<<4|R) becomes R4G4B4A4 (B<<4|A,
  // R<<4|G).
  Bytes argb(8 * 8 * 2);
  // Every pixel is the same, so a misplaced nibble would show at every pair of bytes.
  for (size_t i = 0; i < argb.size(); i += 2) {
    argb[i] = 0x9B;      // G 9, B B
    argb[i + 1] = 0xAC;  // A A, R C
  }
  // Flags 0x41 with alpha mask 0xF000 select 4444. The little-endian word 0xAC9B holds A=A, R=C,
  // G=9, B=B. Repacked as the bytes 0xBA and 0xC9, it forms the word 0xC9BA: R=C, G=9, B=B, A=A.
  ASSERT_TRUE(texture_->LoadDDS(Write("4444.dds", DDSFile(8, 8, 1, 0x41, 0, 16, 0xF000, argb))));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatR4G4B4A4);
  const Bytes level0 = Level0();
  ASSERT_EQ(level0.size(), argb.size());
  for (size_t i = 0; i < level0.size(); i += 2) {
    ASSERT_EQ(level0[i], 0xBA) << i;
    ASSERT_EQ(level0[i + 1], 0xC9) << i;
  }
  EXPECT_TRUE(log.Warnings().empty());

  // A1R5G5B5 is refused with the format message.
  const String path = Write("1555.dds", DDSFile(8, 8, 1, 0x41, 0, 16, 0x8000, argb));
  EXPECT_FALSE(texture_->LoadDDS(path));
  EXPECT_TRUE(log.HasWarning(std::string("The file \"") + path.GetBuffer() +
                             "\" doesn't appear to be R5G6B5, R8G8B8, A8R8G8B8, A4R4G4B4, DXT1, DXT3, or DXT5 !"));
}

// Sizes come from width, height, format and levels. The old "linear size x 2"
// rule is short for these chains: they must load whole, every level read
// from the file.
TEST_F(GFXTextureDDSTest, ChainsLongerThanTwiceTheFirstLevelLoadWhole) {
  const struct {
    uint32_t width, height, levels;
    size_t chain;
  } cases[] = {
      {1024, 1, 11, 2048 + 1024 + 512 + 256 + 128 + 64 + 32 + 16 + 8 + 8 + 8},
      {4, 4, 3, 8 + 8 + 8},
  };
  // A DXT1 level takes ceil(w/4) x ceil(h/4) blocks of 8 bytes. For 1024x1 that is 256 blocks,
  // 2048 bytes, halving down to 8 at width 4. Widths 2 and 1 still take a whole block. The chain
  // is 4104 bytes, more than 2 x 2048 = 4096. The 4x4 chain is 24 bytes against 16.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const Bytes payload = Payload(c.chain, 3);
    ASSERT_TRUE(texture_->LoadDDS(Write("chain.dds", DDSFile(c.width, c.height, c.levels, 0x4, kFourCCDXT1, 0, 0, payload))));
    EXPECT_EQ(texture_->GetMipmapLevels(), c.levels);
    // The upload must be the whole payload, all levels read from the file.
    EXPECT_EQ(Uploaded(), payload);
  }
}

TEST_F(GFXTextureDDSTest, ShortAndCorruptFilesAreRefusedOrCut) {
  LogCapture log;
  const Bytes dxt1Chain = Payload(32 + 8 + 8 + 8, 5);  // 8x8 DXT1: 4 blocks, then 1, 1 and 1
  // Level 0 of an 8x8 DXT1 file needs 32 bytes, so 31 is refused. A chain one byte short keeps its
  // first three levels and warns. 200 levels are cut to the four an 8x8 image has. 60000x60000
  // DXT5 needs 15000 x 15000 blocks of 16 bytes, 3,600,000,000 bytes, against 64. An 8x8 32-bit
  // image needs 256 bytes, and 255 are given.
  const struct {
    const char* name;
    Bytes file;
    bool loads;
    uint32_t levels;
    std::string warning;  // "%s" stands for the path; empty: none
  } cases[] = {
      {"124 bytes", Cut(DDSFile(8, 8, 1, 0x4, kFourCCDXT1, 0, 0, {}), 124), false, 0, ""},
      {"no data", DDSFile(8, 8, 1, 0x4, kFourCCDXT1, 0, 0, {}), false, 0,
       "The file \"%s\" is too short for its 8x8 image"},
      {"level 0 cut", DDSFile(8, 8, 4, 0x4, kFourCCDXT1, 0, 0, Payload(31, 1)), false, 0,
       "The file \"%s\" is too short for its 8x8 image"},
      {"last level cut", DDSFile(8, 8, 4, 0x4, kFourCCDXT1, 0, 0, Cut(dxt1Chain, dxt1Chain.size() - 1)), true, 3,
       "The file \"%s\" holds 3 of its 4 mipmap levels"},
      {"whole chain", DDSFile(8, 8, 4, 0x4, kFourCCDXT1, 0, 0, dxt1Chain), true, 4, ""},
      {"more levels than the size has", DDSFile(8, 8, 200, 0x4, kFourCCDXT1, 0, 0, dxt1Chain), true, 4, ""},
      {"huge size, tiny file", DDSFile(60000, 60000, 1, 0x4, kFourCCDXT5, 0, 0, Payload(64, 1)), false, 0,
       "The file \"%s\" is too short for its 60000x60000 image"},
      {"32-bit cut", DDSFile(8, 8, 1, 0x41, 0, 32, 0xFF000000u, Payload(255, 1)), false, 0,
       "The file \"%s\" is too short for its 8x8 image"},
      {"wrong magic", DDSFile(8, 8, 1, 0x4, kFourCCDXT1, 0, 0, dxt1Chain, "DDZ "), false, 0,
       "The file \"%s\" doesn't appear to be a valid .dds file !"},
      {"other FourCC", DDSFile(8, 8, 1, 0x4, 0x32545844u, 0, 0, dxt1Chain), false, 0,
       "The file \"%s\" doesn't appear to be R5G6B5, R8G8B8, A8R8G8B8, A4R4G4B4, DXT1, DXT3, or DXT5 !"},
      {"8-bit RGB", DDSFile(8, 8, 1, 0x40, 0, 8, 0, Payload(64, 1)), false, 0,
       "The file \"%s\" doesn't appear to be R5G6B5, R8G8B8, A8R8G8B8, A4R4G4B4, DXT1, DXT3, or DXT5 !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so a warning from one case cannot satisfy or break the next case's check.
    log.Clear();
    const String path = Write("case.dds", c.file);
    EXPECT_EQ(texture_->LoadDDS(path), c.loads);
    if (c.loads) {
      EXPECT_EQ(texture_->GetMipmapLevels(), c.levels);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Warnings().empty());
    } else {
      std::string expected = c.warning;
      // Every listed warning holds one "%s", replaced by the path this case was written to.
      expected.replace(expected.find("%s"), 2, path.GetBuffer());
      EXPECT_TRUE(log.HasWarning(expected)) << expected;
    }
    // Each case starts from an unloaded texture, whatever the previous case left.
    texture_->Unload();
  }
  // An empty path and a file that does not exist are both refused; their log output is not
  // checked.
  EXPECT_FALSE(texture_->LoadDDS(String("")));
  EXPECT_FALSE(texture_->LoadDDS(String((directory_ + "missing.dds").c_str())));
}

TEST_F(GFXTextureDDSTest, SmallTexturesWarnAndStillLoad) {
  LogCapture log;
  // A 4x4 DXT1 image is a single 8-byte block. It is below the size that triggers the warning, yet
  // it loads.
  const String path = Write("small.dds", DDSFile(4, 4, 1, 0x4, kFourCCDXT1, 0, 0, Payload(8, 1)));
  ASSERT_TRUE(texture_->LoadDDS(path));
  EXPECT_TRUE(log.HasWarning(std::string("The file \"") + path.GetBuffer() +
                             "\" has a width and/or height smaller than 8, this may crash on some systems"));
}

// A DDZ holds the DDS data as one zlib stream: it loads to the same texture.
TEST_F(GFXTextureDDSTest, DDZFromPythonZlibLoadsLikeTheDDS) {
  // The log is never cleared, so the final empty check covers every load in the loop too.
  LogCapture log;
  const struct {
    uint32_t channels;
    const char* options;
  } cases[] = {
      {4, "-define dds:compression=dxt5"},
      {3, "-define dds:compression=dxt1 -define dds:mipmaps=2"},
      {4, "-define dds:compression=none -define dds:mipmaps=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Bytes source = MiroviaImageOracle::MakeImage(32, 16, c.channels, 8, true);
    const Bytes dds = MiroviaImageOracle::ConvertImage(32, 16, c.channels, source, c.options, "dds");
    // The DDS load is the reference: its upload, level count and format are kept for comparison.
    ASSERT_TRUE(texture_->LoadDDS(Write("a.dds", dds)));
    const Bytes fromDDS = Uploaded();
    const uint32_t levels = texture_->GetMipmapLevels();
    const GFXPixelFormat format = texture_->GetFormat();
    // Same header bytes after the magic and the same data, now compressed.
    const Bytes ddz = ToDDZ(dds);
    ASSERT_GT(ddz.size(), 128u);
    ASSERT_TRUE(texture_->LoadDDZ(Write("a.ddz", ddz)));
    EXPECT_EQ(texture_->GetFormat(), format);
    EXPECT_EQ(texture_->GetMipmapLevels(), levels);
    EXPECT_EQ(Uploaded(), fromDDS);
  }
  // R5G6B5 loads although the refusal message does not name it.
  const Bytes rgb565 = Payload(8 * 8 * 2, 1);
  ASSERT_TRUE(texture_->LoadDDZ(Write("565.ddz", ToDDZ(DDSFile(8, 8, 1, 0x40, 0, 16, 0, rgb565)))));
  EXPECT_EQ(texture_->GetFormat(), kGFXPixelFormatR5G6B5);
  EXPECT_EQ(Level0(), rgb565);
  EXPECT_TRUE(log.Warnings().empty());
}

TEST_F(GFXTextureDDSTest, DDZShortCorruptAndInflatedBeyondItsSize) {
  LogCapture log;
  // 8x8 DXT1 with three levels: 32 + 8 + 8 = 48 bytes.
  const Bytes chain = Payload(32 + 8 + 8, 9);
  const Bytes whole = ToDDZ(DDSFile(8, 8, 3, 0x4, kFourCCDXT1, 0, 0, chain));
  ASSERT_GT(whole.size(), 140u);
  Bytes corrupt = whole;
  // Bytes 128 and 129, the zlib stream header, are left intact; flipping everything after them
  // makes the inflate itself fail.
  for (size_t i = 130; i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
  // A stream that holds more than the image needs is cut at the image.
  const Bytes longer = ToDDZ(DDSFile(8, 8, 3, 0x4, kFourCCDXT1, 0, 0, Payload(500, 9)));
  // 134 bytes leave six bytes of stream; 128 leave none. 65535 rounds up to 16384 blocks per side,
  // and 16384 x 16384 x 16 = 2^32 bytes, one more than a uint32 holds. The DDZ refusal message
  // names fewer formats than the DDS one.
  const struct {
    const char* name;
    Bytes file;
    bool loads;
    uint32_t levels;
    std::string warning;
  } cases[] = {
      {"whole", whole, true, 3, ""},
      {"longer stream", longer, true, 3, ""},
      {"stream cut after level 1", Bytes(whole.begin(), whole.end() - 12), true, 0, "holds"},
      {"stream cut in level 0", Bytes(whole.begin(), whole.begin() + 134), false, 0, "too short"},
      {"corrupt stream", corrupt, false, 0, ""},
      {"no stream", Bytes(whole.begin(), whole.begin() + 128), false, 0, "too short"},
      // A few bytes cannot inflate to 4 GB: refused before allocating it.
      {"huge size", ToDDZ(DDSFile(65535, 65535, 1, 0x4, kFourCCDXT5, 0, 0, Payload(4096, 1))), false, 0, "too short"},
      {"wrong magic", DDSFile(8, 8, 3, 0x4, kFourCCDXT1, 0, 0, chain), false, 0, "valid .ddz"},
      {"refused format", ToDDZ(DDSFile(8, 8, 1, 0x41, 0, 16, 0x8000, Payload(128, 1))), false, 0,
       "doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    EXPECT_EQ(texture_->LoadDDZ(Write("case.ddz", c.file)), c.loads);
    // levels 0 marks cases where only the result and the warning are checked. For the longer
    // stream, the comparison with chain passes only if the 48 uploaded bytes are the first 48 of
    // Payload(500, 9).
    if (c.loads && c.levels) {
      EXPECT_EQ(texture_->GetMipmapLevels(), c.levels);
      EXPECT_EQ(Uploaded(), chain);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Warnings().empty());
    } else {
      // Exactly one warning, matched by substring because the path is not spelled out in these
      // cases.
      ASSERT_EQ(log.Warnings().size(), 1u);
      EXPECT_NE(log.Warnings()[0].find(c.warning), std::string::npos) << log.Warnings()[0];
    }
    texture_->Unload();
  }
}

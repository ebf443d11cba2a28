/*
 * Tests the engine's JPEG decoder, encoder, size and information readers and the threaded
 * JPGDecompressor job against the reference tools cjpeg, djpeg, ImageMagick and Pillow, run
 * through the oracle helpers. A test picture is generated top row first, written as a binary PNM
 * and compressed by cjpeg, and the bytes are fed to the engine. djpeg's decode of the same file,
 * widened to RGB and flipped to bottom row first, is the exact reference for the engine's output.
 * Guard bytes after output buffers show that no call writes past its buffer, and temporary files
 * are removed once read.
 */
#include "LowLevel/Core/ImageUtils_JPG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageCodecOracle.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

using MiroviaImageOracle::Bytes;
using MiroviaImageOracle::FlipRows;
using MiroviaImageOracle::ReadBytes;
using MiroviaImageOracle::WriteBytes;

std::string JPEGTempPath(const std::string& stem, const std::string& extension) {
  return MiroviaImageOracle::TempPath("jpgtest_" + stem, extension);
}

// A smooth picture with some detail, top row first, so that the codec has
// something to keep and something to lose.
Bytes MakePicture(uint32_t width, uint32_t height, uint32_t channels) {
  Bytes pixels(size_t{width} * height * channels);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        // Each channel is a diagonal ramp with its own slopes, plus 60 on alternate 8 x 8 squares,
        // kept to one byte; e.g. x = 8, y = 0, c = 0 gives 8 * 3 + 60 = 84.
        const uint32_t v = (x * (3 + c) + y * (5 - c) + ((x / 8 + y / 8) % 2) * 60) & 0xFF;
        pixels[(size_t{y} * width + x) * channels + c] = static_cast<uint8_t>(v);
      }
    }
  }
  return pixels;
}

std::string WritePNM(uint32_t width, uint32_t height, uint32_t channels, const Bytes& topFirst) {
  const std::string path = JPEGTempPath("source", channels == 1 ? "pgm" : "ppm");
  std::ostringstream header;
  // P5 is grey and P6 is RGB; the type, the "width height" pair and the maximum of 255 each end
  // with a newline, and raw samples follow.
  header << (channels == 1 ? "P5" : "P6") << "\n" << width << " " << height << "\n255\n";
  const std::string text = header.str();
  Bytes file(text.begin(), text.end());
  file.insert(file.end(), topFirst.begin(), topFirst.end());
  WriteBytes(path, file);
  return path;
}

// The pixels of a binary PNM (P5 or P6), top row first.
bool ReadPNM(const std::string& path, uint32_t& width, uint32_t& height, uint32_t& channels, Bytes& pixels) {
  const Bytes file = ReadBytes(path);
  if (file.size() < 2 || file[0] != 'P') return false;
  // Any type other than P5 is taken as three channels.
  channels = file[1] == '5' ? 1 : 3;
  size_t position = 2;
  uint32_t values[3] = {};
  // Reads width, height and maximum value in turn, skipping white space before each; with a
  // maximum up to 255 every sample is one byte.
  for (uint32_t& value : values) {
    while (position < file.size() && std::isspace(file[position])) ++position;
    value = 0;
    while (position < file.size() && std::isdigit(file[position])) value = value * 10 + (file[position++] - '0');
  }
  ++position;  // the single white-space byte after the maximum value
  width = values[0];
  height = values[1];
  const size_t bytes = size_t{width} * height * channels;
  // A file too short for the declared pixels is refused; extra bytes at the end are ignored.
  if (file.size() < position + bytes) return false;
  pixels.assign(file.begin() + position, file.begin() + position + bytes);
  return true;
}

// djpeg's decode as R, G, B, bottom row first (grey widened to three
// equal bytes), the reference for ours.
bool DecodeWithDjpeg(const std::string& jpeg, uint32_t& width, uint32_t& height, Bytes& bottomFirstRGB) {
  const std::string out = JPEGTempPath("djpeg", "pnm");
  // With -pnm djpeg writes PGM for grey and PPM for colour, which ReadPNM tells apart by the type
  // byte.
  if (!MiroviaImageOracle::Run("djpeg -pnm -outfile " + out + " " + jpeg)) return false;
  uint32_t channels = 0;
  Bytes pixels;
  if (!ReadPNM(out, width, height, channels, pixels)) return false;
  std::remove(out.c_str());
  Bytes rgb(size_t{width} * height * 3);
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    // A grey sample is copied to all three channels, so both kinds come out as RGB.
    for (uint32_t c = 0; c < 3; ++c) rgb[i * 3 + c] = pixels[i * channels + (channels == 1 ? 0 : c)];
  }
  // The engine's decodes are compared bottom row first, so the reference is flipped.
  bottomFirstRGB = FlipRows(rgb, width, height, 3);
  return true;
}

// A JPEG made by cjpeg from the picture; the arguments choose the kind.
Bytes MakeJPEG(uint32_t width, uint32_t height, uint32_t channels, const std::string& options, std::string* pathOut) {
  const std::string source = WritePNM(width, height, channels, MakePicture(width, height, channels));
  const std::string jpeg = JPEGTempPath("cjpeg", "jpg");
  // EXPECT_TRUE is used because gtest's ASSERT macros work only in functions returning void.
  EXPECT_TRUE(MiroviaImageOracle::Run("cjpeg " + options + " -outfile " + jpeg + " " + source)) << options;
  std::remove(source.c_str());
  // The JPEG stays on disk when the caller asks for its path, so djpeg can read it; the caller
  // removes it.
  if (pathOut) *pathOut = jpeg;
  return ReadBytes(jpeg);
}

}  // namespace

TEST(ImageUtilsJPGDecode, MatchesDjpegExactly) {
  struct Case {
    const char* name;
    uint32_t width, height, channels;
    const char* options;
  };
  const Case cases[] = {
      {"baseline", 64, 48, 3, "-quality 85"},
      {"progressive", 40, 24, 3, "-progressive -quality 70"},
      {"odd size", 33, 17, 3, "-quality 95"},
      {"grey", 32, 32, 1, "-grayscale"},
  };
  for (const Case& c : cases) {
    std::string path;
    const Bytes jpeg = MakeJPEG(c.width, c.height, c.channels, c.options, &path);
    uint32_t width = 0, height = 0;
    Bytes expected;
    ASSERT_TRUE(DecodeWithDjpeg(path, width, height, expected)) << c.name;
    ASSERT_EQ(width, c.width);
    // Eight 0xEE guard bytes follow the reference size; the check after the decode shows the first
    // one is untouched.
    Bytes decoded(expected.size() + 8, 0xEE);
    // Width from djpeg is checked against the case; height is taken from djpeg as it stands.
    ASSERT_TRUE(ImageUtils::DecodeJPEG(jpeg.data(), uint32_t(jpeg.size()), width, height, decoded.data())) << c.name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.begin())) << c.name;
    EXPECT_EQ(decoded[expected.size()], 0xEE) << c.name;
    std::remove(path.c_str());
  }
}

TEST(ImageUtilsJPGDecode, AnotherSizeIsTheResampledDecode) {
  // A 40 x 24 image asked for as 64 x 32: djpeg's pixels resampled by the
  // engine's resize rule.
  std::string path;
  const Bytes jpeg = MakeJPEG(40, 24, 3, "-quality 90", &path);
  uint32_t width = 0, height = 0;
  Bytes reference;
  ASSERT_TRUE(DecodeWithDjpeg(path, width, height, reference));
  Bytes expected(64 * 32 * 3);
  // djpeg's pixels resized to 64 x 32 are the expected result, byte for byte.
  ImageUtils::Resize(width, height, 3, reference.data(), 64, 32, expected.data());
  Bytes decoded(64 * 32 * 3);
  ASSERT_TRUE(ImageUtils::DecodeJPEG(jpeg.data(), uint32_t(jpeg.size()), 64, 32, decoded.data()));
  EXPECT_EQ(decoded, expected);
  std::remove(path.c_str());
}

TEST(ImageUtilsJPGSize, ReadsColourImagesAndRefusesOthers) {
  std::string path;
  // Empty options give cjpeg's default colour file.
  const Bytes colour = MakeJPEG(640, 480, 3, "", &path);
  std::remove(path.c_str());
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(ImageUtils::ReadJPEGSize(colour.data(), uint32_t(colour.size()), width, height));
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);

  const Bytes grey = MakeJPEG(16, 8, 1, "-grayscale", &path);
  std::remove(path.c_str());
  // Greyscale is refused by the size reader, although DecodeJPEG accepts it in the grey case of
  // MatchesDjpegExactly.
  EXPECT_FALSE(ImageUtils::ReadJPEGSize(grey.data(), uint32_t(grey.size()), width, height));

  // CMYK, made by ImageMagick: refused by the size reader and the decoder.
  const std::string source = WritePNM(16, 8, 3, MakePicture(16, 8, 3));
  const std::string cmykPath = JPEGTempPath("cmyk", "jpg");
  const std::string command =
      std::string(MiroviaImageOracle::kConvert) + " " + source + " -colorspace CMYK " + cmykPath;
  ASSERT_TRUE(MiroviaImageOracle::Run(command));
  const Bytes cmyk = ReadBytes(cmykPath);
  std::remove(source.c_str());
  std::remove(cmykPath.c_str());
  EXPECT_FALSE(ImageUtils::ReadJPEGSize(cmyk.data(), uint32_t(cmyk.size()), width, height));
  Bytes out(16 * 8 * 4);
  EXPECT_FALSE(ImageUtils::DecodeJPEG(cmyk.data(), uint32_t(cmyk.size()), 16, 8, out.data()));

  // A PNG signature followed by zeros: no JPEG markers at all.
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  EXPECT_FALSE(ImageUtils::ReadJPEGSize(png.data(), uint32_t(png.size()), width, height));
  EXPECT_FALSE(ImageUtils::ReadJPEGSize(nullptr, 10, width, height));
}

TEST(ImageUtilsJPGDecode, DamagedInputFailsOrDecodesWithoutReadingPastIt) {
  std::string path;
  const Bytes jpeg = MakeJPEG(32, 32, 3, "-progressive", &path);
  std::remove(path.c_str());
  // Each case is copied into a buffer of exactly its size, so that the
  // sanitizers see any read past the end.
  struct Case {
    const char* name;
    size_t keep;
    size_t corruptAt;  // 0: none
    bool mayDecode;
  };
  const Case cases[] = {
      {"two bytes", 2, 0, false},
      {"header only", 20, 0, false},
      {"cut in the middle of the scans", jpeg.size() / 2, 0, true},
      {"last byte missing", jpeg.size() - 1, 0, true},
      {"scan data scrambled", jpeg.size(), jpeg.size() - 40, true},
      {"frame header scrambled", jpeg.size(), 160, true},
  };
  for (const Case& c : cases) {
    // An exact-size copy, so that any read past the data's end leaves the allocation.
    std::vector<uint8_t> data(jpeg.begin(), jpeg.begin() + c.keep);
    if (c.corruptAt) {
      // XOR with 0x5A over at most 16 bytes, stopping at the end of the data.
      for (size_t i = c.corruptAt; i < c.corruptAt + 16 && i < data.size(); ++i) data[i] ^= 0x5A;
    }
    Bytes out(32 * 32 * 3);
    const bool decoded = ImageUtils::DecodeJPEG(data.data(), uint32_t(data.size()), 32, 32, out.data());
    // Cases with mayDecode may return either result; they fail only through a crash or a read past
    // the end seen by sanitizers.
    if (!c.mayDecode) {
      EXPECT_FALSE(decoded) << c.name;
    }
  }
  // Empty arguments.
  Bytes out(12);
  // Each call has one empty argument: no data, zero length, zero width, no output.
  EXPECT_FALSE(ImageUtils::DecodeJPEG(nullptr, 10, 2, 2, out.data()));
  EXPECT_FALSE(ImageUtils::DecodeJPEG(jpeg.data(), 0, 2, 2, out.data()));
  EXPECT_FALSE(ImageUtils::DecodeJPEG(jpeg.data(), uint32_t(jpeg.size()), 0, 2, out.data()));
  EXPECT_FALSE(ImageUtils::DecodeJPEG(jpeg.data(), uint32_t(jpeg.size()), 2, 2, nullptr));
}

TEST(ImageUtilsJPGEncode, WritesWhatCjpegWritesUpright) {
  // A bottom-row-first image encoded at quality 90 equals cjpeg's file of
  // the same picture stored top row first, and Pillow reads it upright.
  const uint32_t width = 48, height = 40;
  const Bytes topFirst = MakePicture(width, height, 3);
  const Bytes bottomFirst = FlipRows(topFirst, width, height, 3);
  // The bound sizes the buffer; size goes in as the capacity and comes back as the bytes written.
  Bytes output(ImageUtils::GetJPEGEncodeBound(width, height));
  uint32_t size = uint32_t(output.size());
  // The input is bottom row first, at quality 90.
  ASSERT_TRUE(ImageUtils::EncodeJPEG(width, height, 3, bottomFirst.data(), output.data(), size, 90));
  ASSERT_GT(size, 0u);
  output.resize(size);

  const std::string source = WritePNM(width, height, 3, topFirst);
  const std::string reference = JPEGTempPath("reference", "jpg");
  ASSERT_TRUE(MiroviaImageOracle::Run("cjpeg -quality 90 -outfile " + reference + " " + source));
  // Identical to cjpeg's file made at the same quality from the upright picture, so the encoder
  // must read rows from the top of the picture down.
  EXPECT_EQ(output, ReadBytes(reference));

  const std::string ours = JPEGTempPath("ours", "jpg");
  WriteBytes(ours, output);
  const std::string script = JPEGTempPath("check", "py");
  {
    // The script checks that the file opens as a JPEG of the source's size and that its mean
    // absolute byte difference from the source is under 12.
    std::ofstream py(script);
    py << "import sys\nfrom PIL import Image\n"
          "a = Image.open(sys.argv[1]); b = Image.open(sys.argv[2]).convert('RGB')\n"
          "assert a.format == 'JPEG' and a.size == b.size, (a.format, a.size)\n"
          "pa, pb = a.convert('RGB').tobytes(), b.tobytes()\n"
          "err = sum(abs(x - y) for x, y in zip(pa, pb)) / len(pa)\n"
          "assert err < 12, err\n";
  }
  // kPython names the interpreter; the arguments are the script, our file and the source PNM.
  EXPECT_TRUE(
      MiroviaImageOracle::Run(std::string(MiroviaImageOracle::kPython) + " " + script + " " + ours + " " + source));
  for (const std::string& p : {source, reference, ours, script}) std::remove(p.c_str());
}

TEST(ImageUtilsJPGEncode, TooSmallABufferFailsWithoutWritingPastIt) {
  // The tiny image of a w*h*3 buffer cannot hold the tables: a clean
  // failure, never the end of the process; the bound suffices.
  const Bytes pixel = {10, 200, 30};
  // Every capacity is below the bound for 1 x 1, which is 16 * 16 * 3 + 2048 = 2816 bytes.
  for (uint32_t capacity : {1u, 3u, 100u, 400u}) {
    Bytes output(capacity + 16, 0xEE);
    uint32_t size = capacity;
    EXPECT_FALSE(ImageUtils::EncodeJPEG(1, 1, 3, pixel.data(), output.data(), size, 90)) << capacity;
    // A failed encode reports a size of 0.
    EXPECT_EQ(size, 0u);
    // The 16 guard bytes past the capacity must still be 0xEE.
    for (size_t i = capacity; i < output.size(); ++i) ASSERT_EQ(output[i], 0xEE) << capacity;
  }
  Bytes output(ImageUtils::GetJPEGEncodeBound(1, 1));
  uint32_t size = uint32_t(output.size());
  ASSERT_TRUE(ImageUtils::EncodeJPEG(1, 1, 3, pixel.data(), output.data(), size, 90));
  Bytes decoded(3);
  ASSERT_TRUE(ImageUtils::DecodeJPEG(output.data(), size, 1, 1, decoded.data()));
  // After the lossy round trip, red and green are checked within 6 of the input.
  EXPECT_NEAR(decoded[0], 10, 6);
  EXPECT_NEAR(decoded[1], 200, 6);

  // Running out in the middle of the scan data fails the same way.
  const Bytes picture = MakePicture(64, 64, 3);
  // 1500 bytes of capacity plus 16 guard bytes that must stay 0xEE.
  Bytes partial(1500 + 16, 0xEE);
  size = 1500;
  EXPECT_FALSE(ImageUtils::EncodeJPEG(64, 64, 3, picture.data(), partial.data(), size, 100));
  for (size_t i = 1500; i < partial.size(); ++i) ASSERT_EQ(partial[i], 0xEE);

  // Refused arguments.
  size = 100;
  EXPECT_FALSE(ImageUtils::EncodeJPEG(1, 1, 4, pixel.data(), output.data(), size, 90));
  size = 100;
  EXPECT_FALSE(ImageUtils::EncodeJPEG(1, 1, 3, nullptr, output.data(), size, 90));
  size = 100;
  EXPECT_FALSE(ImageUtils::EncodeJPEG(0, 1, 3, pixel.data(), output.data(), size, 90));
}

TEST(ImageUtilsJPGEncode, BoundIsZeroForSizesBeyond32Bits) {
  // Width and height round up to multiples of 16, times 3 bytes, plus 2048: 17 x 1 becomes 32 x
  // 16, giving 32 * 16 * 3 + 2048 = 3584.
  EXPECT_EQ(ImageUtils::GetJPEGEncodeBound(16, 16), 16u * 16 * 3 + 2048);
  EXPECT_EQ(ImageUtils::GetJPEGEncodeBound(17, 1), 32u * 16 * 3 + 2048);
  // 65536 * 65536 * 3 does not fit in 32 bits, so the bound is 0 instead of a wrapped value.
  EXPECT_EQ(ImageUtils::GetJPEGEncodeBound(65536, 65536), 0u);
  EXPECT_EQ(ImageUtils::GetJPEGEncodeBound(0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
}

namespace {
// Filled by CaptureJPGWarning and cleared before the call whose warnings it counts.
std::vector<std::string> gJPGWarnings;
void CaptureJPGWarning(int category, const char* text) {
  // Only the load/save category is kept, so warnings from other categories do not change the
  // count.
  if (category == kLogLoadSave) gJPGWarnings.push_back(text);
}
}  // namespace

TEST(ImageUtilsJPGInfo, ReadsTheFileAndWarnsAboutAnEmptyOne) {
  std::string path;
  MakeJPEG(24, 12, 3, "", &path);
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(ImageUtils::ReadJPGInfo(String(path.c_str()), width, height));
  EXPECT_EQ(width, 24u);
  EXPECT_EQ(height, 12u);
  std::remove(path.c_str());

  const std::string empty = JPEGTempPath("empty", "jpg");
  WriteBytes(empty, Bytes());
  gJPGWarnings.clear();
  // The callback is installed only around the empty-file read and removed after it, so only that
  // call's warnings are counted.
  Log::SetWarningCallback(&CaptureJPGWarning);
  EXPECT_FALSE(ImageUtils::ReadJPGInfo(String(empty.c_str()), width, height));
  Log::SetWarningCallback(nullptr);
  ASSERT_EQ(gJPGWarnings.size(), 1u);
  EXPECT_EQ(gJPGWarnings[0], "Null size image file : '" + empty + "'");
  std::remove(empty.c_str());
  // A missing file also gives false; its warnings are not checked.
  EXPECT_FALSE(ImageUtils::ReadJPGInfo(String((empty + ".missing").c_str()), width, height));
}

TEST(ImageUtilsJPGDecompressor, DecodesOnItsThread) {
  std::string path;
  const Bytes jpeg = MakeJPEG(30, 20, 3, "", &path);
  uint32_t width = 0, height = 0;
  Bytes reference;
  ASSERT_TRUE(DecodeWithDjpeg(path, width, height, reference));
  std::remove(path.c_str());
  Bytes expected(32 * 32 * 3);
  ImageUtils::Resize(width, height, 3, reference.data(), 32, 32, expected.data());

  // The job's order of calls: Create, allocate and fill the compressed data, allocate pixels,
  // Start, WaitUntilStopped, read the results, Destroy.
  ImageUtils::JPGDecompressor* job = ImageUtils::JPGDecompressor::Create();
  ASSERT_NE(job, nullptr);
  EXPECT_STREQ(job->GetName(), "JPGDecompressorThread");
  EXPECT_EQ(job->GetAffinity(), 4u);
  // Before any run, Succeeded is false.
  EXPECT_FALSE(job->Succeeded());
  uint8_t* compressed = job->AllocateCompressedData(uint32_t(jpeg.size()));
  ASSERT_NE(compressed, nullptr);
  std::copy(jpeg.begin(), jpeg.end(), compressed);
  // AllocatePixels sets the output size: 32 x 32 differs from the 30 x 20 picture, so the result
  // is the resampled decode, as in AnotherSizeIsTheResampledDecode.
  ASSERT_NE(job->AllocatePixels(32, 32), nullptr);
  ASSERT_TRUE(job->Start());
  // WaitUntilStopped returns once the thread has ended, so the result checks below see the
  // finished decode.
  job->WaitUntilStopped();
  EXPECT_TRUE(job->Succeeded());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), job->GetPixels()));
  // Destroy takes the pointer by reference and sets it to null.
  ImageUtils::JPGDecompressor::Destroy(job);
  EXPECT_EQ(job, nullptr);

  // A job whose data is no JPEG reports the failure, on the thread or not.
  job = ImageUtils::JPGDecompressor::Create();
  compressed = job->AllocateCompressedData(64);
  std::fill(compressed, compressed + 64, 0xAB);
  job->AllocatePixels(4, 4);
  // Run called directly on this thread returns 1 for data that is not a JPEG.
  EXPECT_EQ(job->Run(), 1);
  EXPECT_FALSE(job->Succeeded());
  ImageUtils::JPGDecompressor::Destroy(job);
}

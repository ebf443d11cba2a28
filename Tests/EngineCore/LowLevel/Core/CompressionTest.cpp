/*
 * Tests the engine's zlib, LZMA and UCL codecs against outside references. These are Python's
 * zlib, gzip and lzma modules, the xz tool, and the UCL library. Inputs come from Samples: empty,
 * one byte, repeated header text, random bytes, and a megabyte of zeros. Scratch files go in a
 * per-process directory. Compress and decompress calls take the room as an in/out length that
 * returns the size written. Tests keep a sentinel byte past the room to catch writes beyond it.
 * The LZMA helpers convert between the engine's raw stream and the .lzma file layout that the
 * outside tools read.
 */
#include "LowLevel/Core/Compression.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <lzma.h>
#include <ucl/ucl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Mirovia::EngineCore::Compression;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const char* const kPython = "/usr/bin/python3";

fs::path ScratchDir() {
  const fs::path dir = fs::path(MIROVIA_TEST_TMP) / ("CompressionTest_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; returns its exit status.
int RunShell(const std::string& command) {
  // stderr is merged into the pipe and echoed to the test's stderr so that tool errors appear in
  // the log. The result is pclose's wait status, which is 0 only on a clean exit.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char line[512];
  while (fgets(line, sizeof(line), pipe)) fputs(line, stderr);
  return pclose(pipe);
}

// Runs the system Python on a script with argv[1] = in, argv[2] = out.
void PythonTransform(const std::string& script, const fs::path& in, const fs::path& out) {
  // The script is wrapped in single quotes, so it must contain none; its strings use escaped
  // double quotes.
  ASSERT_EQ(0, RunShell(std::string(kPython) + " -c '" + script + "' '" + in.string() + "' '" + out.string() + "'"))
      << script;
}

Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

Bytes TextBytes(size_t count) {
  // Real text from the machine, repeated up to the size.
  Bytes source = ReadFile("/usr/include/zlib.h");
  Bytes bytes;
  while (bytes.size() < count) bytes.insert(bytes.end(), source.begin(), source.end());
  bytes.resize(count);
  return bytes;
}

struct Sample {
  const char* name;
  Bytes bytes;
};

std::vector<Sample> Samples() {
  return {
      {"empty", {}},
      {"one", {0x5A}},
      {"text", TextBytes(70000)},
      {"random", RandomBytes(4097, 7)},
      {"zeros", Bytes(1 << 20, 0)},
  };
}

// .lzma ("alone") file: the 5 property bytes, the 64-bit size (all ones when
// unknown), then the raw stream.
Bytes ToAloneFile(const Bytes& propertiesAndStream, uint64_t size) {
  // Needs at least 5 input bytes. The 8 size bytes go between the properties and the data, lowest
  // byte first.
  Bytes file(propertiesAndStream.begin(), propertiesAndStream.begin() + 5);
  for (int i = 0; i < 8; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
  file.insert(file.end(), propertiesAndStream.begin() + 5, propertiesAndStream.end());
  return file;
}

Bytes FromAloneFile(const Bytes& file) {
  // 13 is the 5 property bytes plus the 8 size bytes; anything shorter returns empty. The size
  // field is dropped, leaving the engine's layout.
  if (file.size() < 13) return {};
  // Reserved up front: g++ 12 misreads the growth of a 5-byte vector here.
  Bytes stream;
  stream.reserve(file.size() - 8);
  stream.insert(stream.end(), file.begin(), file.begin() + 5);
  stream.insert(stream.end(), file.begin() + 13, file.end());
  return stream;
}

Bytes CompressLZMA(const Bytes& input, bool endMarker) {
  // Output is sized to the bound, then shrunk to the length that CompressLZMA reports back.
  Bytes out(Compression::GetLZMABound(static_cast<uint32_t>(input.size())));
  uint32_t length = static_cast<uint32_t>(out.size());
  EXPECT_TRUE(Compression::CompressLZMA(input.data(), static_cast<uint32_t>(input.size()), out.data(), length,
                                        endMarker));
  out.resize(length);
  return out;
}

bool DecodeLZMA(const Bytes& stream, uint32_t size, Bytes& out) {
  // The room is exactly size; the byte at index size is the sentinel checked afterwards.
  out.assign(size + 1, 0xEE);  // one spare byte must stay untouched
  uint32_t length = size;
  const bool ok = Compression::DecompressLZMA(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), length);
  EXPECT_EQ(0xEE, out[size]);
  // Resized to the reported length, so the refusal tests see an empty vector when the length comes
  // back as 0.
  out.resize(length);
  return ok;
}

}  // namespace

TEST(CompressionZLib, MatchesZlibAsUsedByPython) {
  const fs::path dir = ScratchDir();
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const fs::path raw = dir / (std::string("z_") + sample.name);
    WriteFile(raw, sample.bytes);
    const uint32_t size = static_cast<uint32_t>(sample.bytes.size());

    // Ours at level 9 is byte for byte zlib.compress(data, 9).
    Bytes packed(Compression::GetZLibBound(size));
    uint32_t packedLength = static_cast<uint32_t>(packed.size());
    ASSERT_TRUE(Compression::CompressZLib(sample.bytes.data(), size, packed.data(), packedLength));
    packed.resize(packedLength);
    // Python writes to the .py.z file. Byte equality with ours needs the same level and zlib's
    // header and trailer framing.
    PythonTransform("import sys,zlib; open(sys.argv[2],\"wb\").write(zlib.compress(open(sys.argv[1],\"rb\").read(),9))",
                    raw, raw.string() + ".py.z");
    EXPECT_EQ(ReadFile(raw.string() + ".py.z"), packed);

    // Python's stream decodes to the source with an exact and a larger room.
    const Bytes theirs = ReadFile(raw.string() + ".py.z");
    // Tries a room equal to the size and one 100 bytes larger; the decoder must accept the extra
    // room and report the true length.
    for (uint32_t room : {size, size + 100}) {
      Bytes out(room + 1, 0);
      uint32_t length = room;
      ASSERT_TRUE(Compression::DecompressZLib(theirs.data(), static_cast<uint32_t>(theirs.size()), out.data(), length));
      out.resize(length);
      EXPECT_EQ(sample.bytes, out);
    }
  }
}

TEST(CompressionZLib, RefusesWhatIsNotACompleteZlibStreamThatFits) {
  const fs::path dir = ScratchDir();
  const Bytes text = TextBytes(5000);
  WriteFile(dir / "zr_text", text);
  PythonTransform("import sys,zlib; c=zlib.compressobj(9,zlib.DEFLATED,-15); d=open(sys.argv[1],\"rb\").read(); "
                  "open(sys.argv[2],\"wb\").write(c.compress(d)+c.flush())",
                  dir / "zr_text", dir / "zr_text.deflate");
  PythonTransform("import sys,gzip; open(sys.argv[2],\"wb\").write(gzip.compress(open(sys.argv[1],\"rb\").read()))",
                  dir / "zr_text", dir / "zr_text.gz");
  PythonTransform("import sys,zlib; open(sys.argv[2],\"wb\").write(zlib.compress(open(sys.argv[1],\"rb\").read(),9))",
                  dir / "zr_text", dir / "zr_text.z");
  const Bytes good = ReadFile(dir / "zr_text.z");
  Bytes flipped = good;
  // XOR 0x55 changes bits in the middle of the compressed data, which decompression must refuse.
  flipped[flipped.size() / 2] ^= 0x55;
  // Dropping 5 bytes removes at least the 4-byte Adler-32 trailer.
  const Bytes truncated(good.begin(), good.end() - 5);

  struct Case {
    const char* name;
    Bytes input;
    uint32_t room;
  } cases[] = {
      {"raw deflate", ReadFile(dir / "zr_text.deflate"), 5000},
      {"gzip", ReadFile(dir / "zr_text.gz"), 5000},
      {"flipped byte", flipped, 5000},
      {"truncated", truncated, 5000},
      {"room one byte short", good, 4999},
      {"empty input", {}, 5000},
  };
  // Raw deflate has no zlib header, gzip has a different one, and a room one byte short cannot
  // hold 5000 bytes. Every refusal must also report length 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.room + 1);
    uint32_t length = c.room;
    EXPECT_FALSE(Compression::DecompressZLib(c.input.data(), static_cast<uint32_t>(c.input.size()), out.data(), length));
    EXPECT_EQ(0u, length);
  }

  uint32_t length = 10;
  uint8_t small[10];
  // Null input is refused, and compressing 5000 bytes into 4 bytes of room fails and sets the
  // length to zero.
  EXPECT_FALSE(Compression::DecompressZLib(nullptr, 10, small, length));
  length = 4;
  EXPECT_FALSE(Compression::CompressZLib(text.data(), static_cast<uint32_t>(text.size()), small, length));
  EXPECT_EQ(0u, length);
}

TEST(CompressionLZMA, DecodesStreamsWithAndWithoutEndMarker) {
  const fs::path dir = ScratchDir();
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const uint32_t size = static_cast<uint32_t>(sample.bytes.size());
    const fs::path raw = dir / (std::string("l_") + sample.name);
    WriteFile(raw, sample.bytes);

    // With end marker, from outside: Python's .lzma writer (unknown size) and xz's.
    PythonTransform("import sys,lzma; open(sys.argv[2],\"wb\").write(lzma.compress(open(sys.argv[1],\"rb\").read(),"
                    "format=lzma.FORMAT_ALONE))",
                    raw, raw.string() + ".py.lzma");
    ASSERT_EQ(0, RunShell("xz --format=lzma -9 -c < '" + raw.string() + "' > '" + raw.string() + ".xz.lzma'"));
    // Without end marker: our writer; xz checks it when told the size.
    const Bytes ours = CompressLZMA(sample.bytes, false);
    // The real size goes into the header because this stream has no end marker.
    WriteFile(raw.string() + ".ours.lzma", ToAloneFile(ours, size));
    ASSERT_EQ(0, RunShell("xz --format=lzma -dc < '" + raw.string() + ".ours.lzma' > '" + raw.string() + ".ours.out'"));
    EXPECT_EQ(sample.bytes, ReadFile(raw.string() + ".ours.out"));
    // Ours with the marker: Python reads it as a stream of unknown size.
    const Bytes oursMarked = CompressLZMA(sample.bytes, true);
    // An all-ones size means unknown, so the reader has to find the end marker.
    WriteFile(raw.string() + ".marked.lzma", ToAloneFile(oursMarked, UINT64_MAX));
    PythonTransform("import sys,lzma; open(sys.argv[2],\"wb\").write(lzma.decompress(open(sys.argv[1],\"rb\").read(),"
                    "format=lzma.FORMAT_ALONE))",
                    raw.string() + ".marked.lzma", raw.string() + ".marked.out");
    EXPECT_EQ(sample.bytes, ReadFile(raw.string() + ".marked.out"));

    // All four streams, the outside ones and ours, must decode through the engine with the exact
    // size as room.
    const Bytes streams[] = {FromAloneFile(ReadFile(raw.string() + ".py.lzma")),
                             FromAloneFile(ReadFile(raw.string() + ".xz.lzma")), ours, oursMarked};
    for (const Bytes& stream : streams) {
      Bytes out;
      ASSERT_TRUE(DecodeLZMA(stream, size, out));
      EXPECT_EQ(sample.bytes, out);
    }
    EXPECT_LT(ours.size(), oursMarked.size()) << "the end marker costs bytes";
  }
}

TEST(CompressionLZMA, RefusesWrongSizesAndDamage) {
  const Bytes text = TextBytes(20000);
  const Bytes plain = CompressLZMA(text, false);
  const Bytes marked = CompressLZMA(text, true);
  const uint32_t size = static_cast<uint32_t>(text.size());
  Bytes badProperties = plain;
  badProperties[0] = 225;  // lc/lp/pb beyond 9*5*5
  Bytes flipped = plain;
  flipped[plain.size() / 2] ^= 0x10;

  struct Case {
    const char* name;
    Bytes stream;
    uint32_t size;
  } cases[] = {
      {"size one short, no marker", plain, size - 1},
      {"size one over, no marker", plain, size + 1},
      {"size one short, marker", marked, size - 1},
      {"size one over, marker", marked, size + 1},
      {"truncated", Bytes(plain.begin(), plain.end() - 10), size},
      {"properties only", Bytes(plain.begin(), plain.begin() + 5), size},
      {"4 bytes", Bytes(plain.begin(), plain.begin() + 4), 0},
      {"bad properties", badProperties, size},
  };
  // Each stream is refused when the given size does not match its content, whether or not it
  // carries the end marker. Fewer than 5 bytes cannot even hold the properties.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_FALSE(DecodeLZMA(c.stream, c.size, out));
    EXPECT_TRUE(out.empty());
  }
  // Damage in the middle of a stream: refused or decoded to other bytes, never more.
  Bytes out;
  if (DecodeLZMA(flipped, size, out)) {
    EXPECT_NE(text, out);
  }
}

TEST(CompressionLZMA, EmptyContentAndOversizedDictionary) {
  for (bool marker : {false, true}) {
    // With no content the stream still holds the properties, plus a marker when asked for one. A
    // null output with zero room must be accepted.
    const Bytes stream = CompressLZMA({}, marker);
    uint32_t length = 0;
    EXPECT_TRUE(Compression::DecompressLZMA(stream.data(), static_cast<uint32_t>(stream.size()), nullptr, length));
    EXPECT_EQ(0u, length);
  }
  // A header asking for a 4 GiB dictionary still decodes a small entry (the
  // decoder is given only what the content can use).
  const Bytes text = TextBytes(3000);
  Bytes stream = CompressLZMA(text, false);
  // Property bytes 1 to 4 hold the dictionary size, lowest byte first.
  for (int i = 1; i < 5; ++i) stream[i] = 0xFF;
  Bytes out;
  ASSERT_TRUE(DecodeLZMA(stream, static_cast<uint32_t>(text.size()), out));
  EXPECT_EQ(text, out);
}

TEST(CompressionUCL, RoundTripsAndChecksBounds) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const uint32_t size = static_cast<uint32_t>(sample.bytes.size());
    // The output is sized by GetUCLBound, since the compressor refuses any smaller room.
    Bytes packed(Compression::GetUCLBound(size));
    uint32_t length = static_cast<uint32_t>(packed.size());
    ASSERT_TRUE(Compression::CompressUCL(sample.bytes.data(), size, packed.data(), length));
    packed.resize(length);

    // The room is exactly size; the 0xEE byte after it must survive decompression.
    Bytes out(size + 1, 0xEE);
    uint32_t outLength = size;
    ASSERT_TRUE(Compression::DecompressUCL(packed.data(), length, out.data(), outLength));
    EXPECT_EQ(size, outLength);
    EXPECT_EQ(0xEE, out[size]);
    out.resize(outLength);
    EXPECT_EQ(sample.bytes, out);

    // The same stream read with the byte-wise bit buffer is not this format.
    if (size > 100) {
      Bytes wrong(size);
      ucl_uint wrongLength = size;
      const int result = ucl_nrv2b_decompress_safe_8(packed.data(), length, wrong.data(), &wrongLength, nullptr);
      EXPECT_TRUE(result != UCL_E_OK || wrong != sample.bytes);
    }
  }
}

TEST(CompressionUCL, RefusesOverrunsAndDamage) {
  const Bytes text = TextBytes(30000);
  const uint32_t size = static_cast<uint32_t>(text.size());
  Bytes packed(Compression::GetUCLBound(size));
  uint32_t length = static_cast<uint32_t>(packed.size());
  ASSERT_TRUE(Compression::CompressUCL(text.data(), size, packed.data(), length));
  packed.resize(length);
  Bytes trailing = packed;
  trailing.push_back(0);

  struct Case {
    const char* name;
    Bytes stream;
    uint32_t room;
  } cases[] = {
      {"room one byte short", packed, size - 1},
      {"truncated", Bytes(packed.begin(), packed.end() - 3), size},
      {"trailing byte", trailing, size},
      {"empty input", {}, size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.room + 1, 0xEE);
    uint32_t outLength = c.room;
    // A trailing byte after a complete stream is refused as well, so the input must be used up
    // exactly.
    EXPECT_FALSE(Compression::DecompressUCL(c.stream.data(), static_cast<uint32_t>(c.stream.size()), out.data(),
                                            outLength));
    EXPECT_EQ(0u, outLength);
    EXPECT_EQ(0xEE, out[c.room]);
  }
  // Flipped bytes anywhere: never a write outside the room (ASan judges).
  std::mt19937 generator(3);
  for (int i = 0; i < 200; ++i) {
    Bytes damaged = packed;
    // Flips one random bit at a random position; only the reported length is checked here.
    damaged[generator() % damaged.size()] ^= static_cast<uint8_t>(1u << (generator() % 8));
    Bytes out(size);
    uint32_t outLength = size;
    Compression::DecompressUCL(damaged.data(), static_cast<uint32_t>(damaged.size()), out.data(), outLength);
    EXPECT_LE(outLength, size);
  }
  // The compressor cannot check its room, so a room below the bound is refused.
  Bytes room(Compression::GetUCLBound(size) - 1);
  uint32_t roomLength = static_cast<uint32_t>(room.size());
  // One byte below the bound is refused outright.
  EXPECT_FALSE(Compression::CompressUCL(text.data(), size, room.data(), roomLength));
}

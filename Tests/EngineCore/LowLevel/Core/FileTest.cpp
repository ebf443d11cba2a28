/*
 * Exercises the File stream class through its public calls: binary and text writers and readers,
 * length-prefixed sections, the sticky error flag on short reads, storing to and opening from
 * disk, lookups below the home directory, the static read and close hooks, and streaming through
 * the kernel's FileManager and a mounted pack. Binary layouts and compressed blocks are checked
 * against the system Python's struct and zlib modules rather than against hard-coded expectations
 * alone. The fixture gives each test its own scratch folder and restores the kernel's home
 * directory and both hooks afterwards, because those are process-wide state. The tests that call
 * Kernel Init require an uninitialized kernel and shut it down before returning.
 */
#include "LowLevel/Core/File.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileStreamTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/PakWriter.h"
#include "LowLevel/Core/Quaternion.h"
#include "LowLevel/Core/Vector2.h"
#include "LowLevel/Core/Vector3.h"

namespace Engine = Mirovia::EngineCore;
using Engine::File;
using namespace FileStreamTestSupport;

namespace {

// A file whose buffer holds bytes, in binary mode, without touching the disk.
void Fill(File& file, const Bytes& bytes) {
  // Truncating first drops any earlier content; the cursor is put back to 0 after the append so
  // the next read starts at the first of the given bytes.
  file.SetSize(0);
  file.AppendBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
  file.SetCursor(0);
}

// Copies the whole buffer, whatever the cursor position, so it shows everything written so far.
Bytes Contents(const File& file) {
  const Engine::Buffer& buffer = file.GetConstBuffer();
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir("FileStreamTest");
    // The home directory is global kernel state that some tests change, so it is saved here and
    // put back in TearDown.
    savedHome_ = Engine::Kernel::GetInstance()->GetHomeDirectory();
  }
  void TearDown() override {
    Engine::Kernel::GetInstance()->SetHomeDirectory(savedHome_);
    // The hooks are static on File, so a test that sets them would otherwise leave them active for
    // every later test.
    File::SetReadHook(nullptr, nullptr);
    File::SetCloseHook(nullptr, nullptr);
  }
  // Builds an absolute path inside this test's scratch folder.
  Engine::String Path(const std::string& name) const { return Engine::String((dir_ / name).string().c_str()); }

  fs::path dir_;
  Engine::String savedHome_;
};

// Every binary writer, checked byte for byte against Python's struct module,
// then read back.
TEST_F(FileStreamTest, BinaryValuesMatchPythonStructAndReadBack) {
  const Engine::Vector2 v2(1.5f, -2.0f);
  const Engine::Vector3 v3(1.0f, 2.0f, 3.0f);
  const float v4[4] = {0.25f, -8.0f, 1e-3f, 65504.0f};
  const Engine::Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
  File::ParamBlock block;
  block.byte0 = 7;
  block.byte1 = 250;
  block.word = 0x1234;
  block.values[0] = 1.0f;
  block.values[1] = -2.5f;
  block.values[2] = 3.75f;
  block.values[3] = 0.0f;

  {
    File out;
    // The second argument selects binary mode (the text tests pass false) and the third is the
    // initial reserve in bytes.
    ASSERT_TRUE(out.OpenForWriting(Path("values.bin"), true, 0));
    // Each writer returns the file, so the calls chain; their order must match the order of the
    // fields packed by the Python script below.
    out.WriteInt32(int32_t{-123456789})
        .WriteInt32(uint32_t{4000000000u})
        .WriteUInt16(0xBEEF)
        .WriteInt16(-2)
        .WriteUInt8(0)
        .WriteUInt8(255)
        .WriteInt8(-128)
        .WriteFloat(3.25f)
        .WriteFloat(-0.1f)
        .WriteVector2(v2)
        .WriteVector3(v3)
        .WriteVector4(v4)
        .WriteQuaternion(q)
        .WriteColor(0x11223344u)
        .WriteParamBlock(block)
        .WriteString("abc")
        .WriteString("");
    out.Close();
  }

  // The "<" prefix makes struct use little-endian order with no padding; colours are raw R, G, B,
  // A bytes, and each string is a 4-byte length followed by its bytes, so the empty string is just
  // a zero length.
  const std::string expected = RunPython(
      "import struct, sys\n"
      "b = struct.pack(\"<iIHhBBbff\", -123456789, 4000000000, 0xBEEF, -2, 0, 255, -128, 3.25, -0.1)\n"
      "b += struct.pack(\"<2f3f4f4f\", 1.5, -2.0, 1.0, 2.0, 3.0, 0.25, -8.0, 1e-3, 65504.0, 0.1, 0.2, 0.3, 0.9)\n"
      "b += bytes([0x11, 0x22, 0x33, 0x44])\n"  // R, G, B, A
      "b += struct.pack(\"<BBH4f\", 7, 250, 0x1234, 1.0, -2.5, 3.75, 0.0)\n"
      "b += struct.pack(\"<I\", 3) + b\"abc\" + struct.pack(\"<I\", 0)\n"
      "print(b.hex())");
  // Comparing hex text gives a readable diff on mismatch instead of two byte vectors.
  EXPECT_EQ(expected, Hex(ReadFile(dir_ / "values.bin")));

  File in;
  ASSERT_TRUE(in.OpenForReading(Path("values.bin")));
  int32_t i32 = 0;
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  int16_t i16 = 0;
  uint8_t zero = 1, full = 0;
  int8_t i8 = 0;
  float f1 = 0, f2 = 0;
  Engine::Vector2 r2;
  Engine::Vector3 r3;
  float r4[4] = {};
  Engine::Quaternion rq;
  uint32_t color = 0;
  File::ParamBlock rb;
  Engine::String s1, s2("not empty");
  // Reads go in exactly the order of the writes; one reader out of step would shift every later
  // field.
  in.ReadInt32(i32).ReadInt32(u32).ReadUInt16(u16).ReadInt16(i16).ReadUInt8(zero).ReadUInt8(full).ReadInt8(i8);
  in.ReadFloat(f1).ReadFloat(f2).ReadVector2(r2).ReadVector3(r3).ReadVector4(r4).ReadQuaternion(rq);
  in.ReadColor(color).ReadParamBlock(rb).ReadString(s1).ReadString(s2);

  EXPECT_EQ(i32, -123456789);
  EXPECT_EQ(u32, 4000000000u);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(full, 255);
  EXPECT_EQ(in.GetLastChar(), 250);  // the param block's second byte
  EXPECT_EQ(i8, -128);
  EXPECT_EQ(f1, 3.25f);
  EXPECT_EQ(f2, -0.1f);
  EXPECT_EQ(r2.x, 1.5f);
  EXPECT_EQ(r2.y, -2.0f);
  EXPECT_EQ(r3.z, 3.0f);
  // A bitwise comparison covers all four floats, including 1e-3, which has no exact binary value.
  EXPECT_EQ(std::memcmp(r4, v4, sizeof(v4)), 0);
  EXPECT_EQ(rq.w, 0.9f);
  EXPECT_EQ(color, 0x11223344u);
  EXPECT_EQ(rb.byte1, 250);
  EXPECT_EQ(rb.word, 0x1234);
  EXPECT_EQ(rb.values[2], 3.75f);
  EXPECT_TRUE(s1 == "abc");
  // s2 started non-empty, so this proves an empty stored string clears the destination rather than
  // leaving it untouched.
  EXPECT_TRUE(s2.IsEmpty());
  // Every byte written has been consumed and none of the reads hit the end.
  EXPECT_TRUE(in.IsAtEnd());
  EXPECT_FALSE(in.HasError());
}

TEST_F(FileStreamTest, StringLayoutAndZeroLengthString) {
  File file;
  // A File that was never opened still writes into its in-memory buffer.
  file.WriteString("abc").WriteString(Engine::String());
  // 03000000 is the length 3 in little-endian order, 616263 the text, and 00000000 the zero length
  // of the empty string.
  EXPECT_EQ(Hex(Contents(file)), "03000000616263" "00000000");

  Engine::String value("x");
  // Offset 7 is 4 length bytes plus 3 text bytes, the start of the second string; reading its zero
  // length moves the cursor to 7 + 4 = 11.
  file.SetCursor(7);
  file.ReadString(value);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(file.GetCursor(), 11u);
  EXPECT_FALSE(file.HasError());

  // A stored NUL ends the text; the cursor still moves over the whole length.
  Fill(file, {4, 0, 0, 0, 'a', 0, 'b', 'c', 9});
  // Length 4 covers 'a', NUL, 'b', 'c'; the text stops at the NUL, giving "a", but the cursor
  // lands at 4 + 4 = 8, just before the trailing 9.
  file.ReadString(value);
  EXPECT_TRUE(value == "a");
  EXPECT_EQ(file.GetCursor(), 8u);
}

// Files hold colours as the bytes red, green, blue, alpha whatever the host.
TEST_F(FileStreamTest, ColorsAreStoredRedGreenBlueAlpha) {
  // Each packed value is paired with the four bytes it must produce in memory.
  const struct {
    uint32_t rgba;
    Bytes bytes;
  } cases[] = {
      {0x11223344u, {0x11, 0x22, 0x33, 0x44}},
      {0xFF0000FFu, {0xFF, 0x00, 0x00, 0xFF}},  // opaque red
      {0x000000FFu, {0x00, 0x00, 0x00, 0xFF}},  // opaque black
      {0x80808000u, {0x80, 0x80, 0x80, 0x00}},
  };
  // A fresh File for each case keeps earlier cases from leaving bytes in the buffer.
  for (const auto& c : cases) {
    File file;
    file.WriteColor(c.rgba);
    EXPECT_EQ(Contents(file), c.bytes) << std::hex << c.rgba;
    uint32_t back = 0;
    file.SetCursor(0);
    file.ReadColor(back);
    EXPECT_EQ(back, c.rgba);
  }

  // Text mode writes and reads one integer.
  {
    File out;
    // false selects text mode; the file is stored when out goes out of scope.
    ASSERT_TRUE(out.OpenForWriting(Path("color.txt"), false, 0));
    out.WriteColor(0xFF0000FFu);
  }
  // Text mode prints the value as a signed 32-bit integer: 0xFF0000FF is 4278190335, and
  // 4278190335 minus 2^32 gives -16776961.
  EXPECT_EQ(ReadText(dir_ / "color.txt"), "-16776961");
  File in;
  ASSERT_TRUE(in.OpenForReading(Path("color.txt"), false));
  uint32_t back = 0;
  in.ReadColor(back);
  EXPECT_EQ(back, 0xFF0000FFu);
}

TEST_F(FileStreamTest, SectionsCountNestedSizesAndSkipUnreadData) {
  File file;
  // Each section begins with a 4-byte size slot that EndWriteSection fills in; the hex below shows
  // that slot ahead of the section content.
  ASSERT_TRUE(file.BeginWriteSection());
  file.WriteInt32(int32_t{7});
  ASSERT_TRUE(file.BeginWriteSection());
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  file.WriteBytes(ten, 1, 10);
  ASSERT_TRUE(file.EndWriteSection());
  file.WriteUInt8(0xAB);
  ASSERT_TRUE(file.EndWriteSection());
  // Written after both sections are closed, so it sits outside every size.
  file.WriteUInt8(0xCD);

  // Outer: 4 (int) + 4 + 10 (inner) + 1 = 19 bytes.
  EXPECT_EQ(Hex(Contents(file)), "13000000" "07000000" "0a000000" "00010203040506070809" "ab" "cd");
  // After the sizes are patched in, the cursor is back at the end of the data, ready for further
  // appends.
  EXPECT_EQ(file.GetCursor(), file.GetSize());

  file.SetCursor(0);
  ASSERT_TRUE(file.BeginReadSection());
  // The reported size excludes the size field itself: 19, not 23.
  EXPECT_EQ(file.GetSectionSize(), 19u);
  int32_t seven = 0;
  file.ReadInt32(seven);
  ASSERT_TRUE(file.BeginReadSection());
  EXPECT_EQ(file.GetSectionSize(), 10u);
  uint8_t some[3];
  file.ReadBytes(some, 1, 3);
  ASSERT_TRUE(file.EndReadSection());  // skips the 7 unread bytes
  uint8_t ab = 0;
  file.ReadUInt8(ab);
  EXPECT_EQ(ab, 0xAB);
  ASSERT_TRUE(file.EndReadSection());
  uint8_t cd = 0;
  file.ReadUInt8(cd);
  EXPECT_EQ(seven, 7);
  EXPECT_EQ(cd, 0xCD);
  EXPECT_FALSE(file.HasError());

  // Ending a section that was never begun is refused and moves nothing.
  const uint32_t cursor = file.GetCursor();
  EXPECT_FALSE(file.EndReadSection());
  EXPECT_FALSE(file.EndWriteSection());
  EXPECT_EQ(file.GetSectionSize(), 0u);
  EXPECT_EQ(file.GetCursor(), cursor);
}

// Reads that find too few bytes: zero (bytes: 255), empty, or zero-filled;
// the cursor ends at the end of the data and the error flag stays set.
TEST_F(FileStreamTest, ReadsNeverLeaveTheData) {
  // Each case names a short input and a read that must come back with a neutral value despite the
  // missing bytes.
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<bool(File&)> readGivesNeutral;
  };
  const std::vector<Case> cases = {
      {"int32 of 3 bytes", {1, 2, 3},
       [](File& f) {
         int32_t v = 9;
         f.ReadInt32(v);
         return v == 0;
       }},
      {"uint16 of 1 byte", {1},
       [](File& f) {
         uint16_t v = 9;
         f.ReadUInt16(v);
         return v == 0;
       }},
      {"float of nothing", {},
       [](File& f) {
         float v = 9;
         f.ReadFloat(v);
         return v == 0.0f;
       }},
      {"byte of nothing", {},
       [](File& f) {
         uint8_t u = 0;
         int8_t s = 0;
         f.ReadUInt8(u).ReadInt8(s);
         // A byte read at the end yields 255 for the unsigned read and -1 for the signed one, and
         // GetLastChar reports 255 too.
         return u == 255 && s == -1 && f.GetLastChar() == 255;
       }},
      {"vector3 of 9 bytes", {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 7},
       [](File& f) {
         Engine::Vector3 v(5, 5, 5);
         f.ReadVector3(v);
         // The first 8 bytes hold 1.0 and 2.0 as little-endian floats; the single byte left is too
         // short for z, which becomes 0.0 instead of keeping 5.
         return v.x == 1.0f && v.y == 2.0f && v.z == 0.0f;
       }},
      {"colour of 3 bytes", {1, 2, 3},
       [](File& f) {
         uint32_t v = 9;
         f.ReadColor(v);
         return v == 0;
       }},
      {"string longer than the data", {100, 0, 0, 0, 'a', 'b'},
       [](File& f) {
         Engine::String s("x");
         f.ReadString(s);
         return s.IsEmpty();
       }},
      {"string of length 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       [](File& f) {
         // A length beyond any possible data gives an empty string and leaves the cursor at the
         // end, just as the length-100 case does.
         Engine::String s("x");
         f.ReadString(s);
         return s.IsEmpty();
       }},
      {"string whose length is cut", {3, 0},
       [](File& f) {
         Engine::String s("x");
         f.ReadString(s);
         return s.IsEmpty();
       }},
      {"bytes asking more than remains", {1, 2, 3, 4},
       [](File& f) {
         uint8_t d[10];
         std::memset(d, 0xEE, sizeof(d));
         // 2 × 5 = 10 bytes are asked for and only 4 remain: the 4 are copied and the other 6 are
         // set to zero, not left as 0xEE.
         f.ReadBytes(d, 2, 5);
         const uint8_t expected[10] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
         return std::memcmp(d, expected, sizeof(d)) == 0;
       }},
      {"compressed size past the data", {0x10, 0, 0, 0, 0x78, 0x9C},
       [](File& f) {
         uint8_t d[8];
         std::memset(d, 0xEE, sizeof(d));
         // The stored size is 16, but only 2 bytes follow it, so nothing is inflated and the
         // destination is zeroed.
         f.ReadCompressed(d, 1, 8);
         return d[0] == 0 && d[7] == 0;
       }},
      {"compressed block that is not zlib", {4, 0, 0, 0, 1, 2, 3, 4},
       [](File& f) {
         uint8_t d[8];
         std::memset(d, 0xEE, sizeof(d));
         // The 4-byte block fits in the data but does not inflate, so the destination is zeroed as
         // well.
         f.ReadCompressed(d, 1, 8);
         return d[0] == 0 && d[7] == 0;
       }},
      {"section longer than the data", {50, 0, 0, 0, 1, 2},
       [](File& f) { return !f.BeginReadSection() && f.GetSectionSize() == 0; }},
      {"section size cut", {1, 0},
       [](File& f) { return !f.BeginReadSection(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File file;
    Fill(file, c.bytes);
    EXPECT_TRUE(c.readGivesNeutral(file));
    EXPECT_TRUE(file.HasError());
    // Whatever the failure, the cursor ends at the end of the data, never past it.
    EXPECT_EQ(file.GetCursor(), file.GetSize());
    // The flag is sticky: a later good read leaves it set.
    file.SetCursor(0);
    uint8_t byte = 0;
    file.ReadUInt8(byte);
    EXPECT_TRUE(file.HasError());
  }
}

TEST_F(FileStreamTest, InnerSectionMayNotEndPastItsOuterSection) {
  // Outer section of 6 bytes holding an inner one that claims 100.
  File file;
  // The outer size 6 covers bytes 4 to 9 (the inner size field plus 1, 2); 0xAA at offset 10 lies
  // after it.
  Fill(file, {6, 0, 0, 0, 100, 0, 0, 0, 1, 2, 0xAA});
  ASSERT_TRUE(file.BeginReadSection());
  EXPECT_FALSE(file.BeginReadSection());
  EXPECT_TRUE(file.HasError());
  // The refused inner section puts the cursor at 4 + 6 = 10, the outer section's end, so closing
  // the outer section still works.
  EXPECT_EQ(file.GetCursor(), 10u);  // the end of the outer section
  ASSERT_TRUE(file.EndReadSection());
  uint8_t next = 0;
  file.ReadUInt8(next);
  EXPECT_EQ(next, 0xAA);
}

// Compressed blocks both ways against Python's zlib.
TEST_F(FileStreamTest, CompressedBlocksInteroperateWithZlib) {
  // The first 50000 bytes of a system header serve as compressible input; resize pads with zeros
  // if the header is shorter.
  Bytes original = ReadFile("/usr/include/zlib.h");
  original.resize(50000);
  WriteFile(dir_ / "original.bin", original);

  {
    File out;
    ASSERT_TRUE(out.OpenForWriting(Path("ours.bin"), true, 0));
    out.WriteUInt8(0x5A);
    // 10 elements of 5000 bytes compress all 50000 bytes into one block, between two marker bytes.
    out.WriteCompressed(original.data(), 10, 5000);
    out.WriteUInt8(0xA5);
  }
  const std::string dir = dir_.string();
  // Python checks the layout: marker, little-endian block length n, n bytes that zlib inflates to
  // the original, marker, 6 + n bytes in total.
  EXPECT_EQ("ok", RunPython("import struct, zlib\n"
                            "d = open(\"" + dir + "/ours.bin\", \"rb\").read()\n"
                            "n = struct.unpack(\"<I\", d[1:5])[0]\n"
                            "assert d[0] == 0x5A and d[5 + n] == 0xA5 and len(d) == 6 + n\n"
                            "assert zlib.decompress(d[5:5 + n]) == open(\"" + dir + "/original.bin\", \"rb\").read()\n"
                            "print(\"ok\")"));

  // Python writes the opposite direction: its own level-6 stream behind a 4-byte length, followed
  // by the marker 0x42.
  RunPython("import struct, zlib\n"
            "c = zlib.compress(open(\"" + dir + "/original.bin\", \"rb\").read(), 6)\n"
            "open(\"" + dir + "/theirs.bin\", \"wb\").write(struct.pack(\"<I\", len(c)) + c + bytes([0x42]))");
  File in;
  ASSERT_TRUE(in.OpenForReading(Path("theirs.bin")));
  Bytes back(original.size(), 0xEE);
  // Exactly the inflated size is asked for, so the read succeeds and the cursor stops right before
  // the marker.
  in.ReadCompressed(back.data(), 1, static_cast<uint32_t>(back.size()));
  EXPECT_EQ(back, original);
  uint8_t marker = 0;
  in.ReadUInt8(marker);
  EXPECT_EQ(marker, 0x42);
  EXPECT_FALSE(in.HasError());

  // A destination larger than the block's content: the rest is zeroed.
  in.SetCursor(0);
  // Asking 16 bytes more than the block holds fills the original bytes, zeroes the remainder and
  // sets the error flag.
  Bytes larger(original.size() + 16, 0xEE);
  in.ReadCompressed(larger.data(), 1, static_cast<uint32_t>(larger.size()));
  EXPECT_TRUE(std::equal(original.begin(), original.end(), larger.begin()));
  EXPECT_EQ(larger.back(), 0);
  EXPECT_TRUE(in.HasError());
}

TEST_F(FileStreamTest, TextModeWritesAndReads) {
  {
    File out;
    ASSERT_TRUE(out.OpenForWriting(Path("text.txt"), false, 0));
    out.WriteVector3(Engine::Vector3(1, 2, 3));
    // The expected text below shows that the zero byte adds nothing, while '|' and ' ' are written
    // as characters.
    out.WriteUInt8('|').WriteUInt8(0).WriteInt32(int32_t{-5}).WriteUInt8(' ').WriteString("word");
    out.WriteUInt8(' ').WriteUInt16(65535).WriteUInt8(' ').WriteFloat(0.5f);
  }
  // Floats print with three decimals, vector components are joined by spaces, and separate writes
  // add no separator between them.
  EXPECT_EQ(ReadText(dir_ / "text.txt"), "1.000 2.000 3.000|-5 word 65535 0.500");

  File in;
  // The fourth argument lists the separator characters, space and '|'.
  ASSERT_TRUE(in.OpenForReading(Path("text.txt"), false, " |", true));
  Engine::Vector3 v;
  in.ReadVector3(v);
  EXPECT_EQ(v.y, 2.0f);
  uint8_t bar = 0;
  // The byte read returns the '|' itself even though it is listed as a separator.
  in.ReadUInt8(bar);
  EXPECT_EQ(bar, '|');
  int32_t minusFive = 0;
  in.ReadInt32(minusFive);
  EXPECT_EQ(minusFive, -5);
  Engine::String word;
  in.ReadString(word);
  EXPECT_TRUE(word == "word");
  uint16_t big = 0;
  in.ReadUInt16(big);
  EXPECT_EQ(big, 65535);
  float half = 0;
  in.ReadFloat(half);  // the number ends the data: no terminator after it
  EXPECT_EQ(half, 0.5f);
  EXPECT_FALSE(in.HasError());
  const uint32_t end = in.GetCursor();
  uint8_t past = 0;
  // Past the end a byte read gives 255 and leaves the cursor where it was.
  in.ReadUInt8(past);
  EXPECT_EQ(past, 255);
  EXPECT_EQ(in.GetCursor(), end);
}

TEST_F(FileStreamTest, TextStringsSplitAtSeparators) {
  // The two leading spaces test that separators before the first token are skipped.
  WriteFile(dir_ / "tokens.txt", std::string("  ab cd"));
  File in;
  ASSERT_TRUE(in.OpenForReading(Path("tokens.txt"), false, " ", true));
  Engine::String a, b, c("x");
  in.ReadString(a).ReadString(b).ReadString(c);
  EXPECT_TRUE(a == "ab");
  EXPECT_TRUE(b == "cd");
  // A third token read finds no data, so the string comes back empty rather than keeping "x".
  EXPECT_TRUE(c.IsEmpty());

  // No separators: the rest of the data is one token.
  File whole;
  // With an empty separator list, the two leading spaces and the inner space all stay in the
  // token.
  ASSERT_TRUE(whole.OpenForReading(Path("tokens.txt"), false, "", false));
  whole.ReadString(a);
  EXPECT_TRUE(a == "  ab cd");
}

TEST_F(FileStreamTest, WritingStoresOnCloseOrDestruction) {
  // A file opened for writing exists at once and gets its bytes at close.
  File file;
  // The file exists on disk right after the open but stays empty until it is closed.
  ASSERT_TRUE(file.OpenForWriting(Path("a.bin"), true, 16));
  EXPECT_TRUE(fs::exists(dir_ / "a.bin"));
  EXPECT_EQ(fs::file_size(dir_ / "a.bin"), 0u);
  file.WriteInt32(int32_t{1});
  file.Close();
  EXPECT_EQ(Hex(ReadFile(dir_ / "a.bin")), "01000000");
  EXPECT_FALSE(file.IsOpen());
  // Close also releases the buffer, leaving a capacity of 0.
  EXPECT_EQ(file.GetCapacity(), 0u);

  {
    File dropped;
    ASSERT_TRUE(dropped.OpenForWriting(Path("b.bin"), true, 0));
    // No Close here: the destructor stores the bytes.
    dropped.WriteString("kept");
  }
  EXPECT_EQ(Hex(ReadFile(dir_ / "b.bin")), "040000006b657074");

  // Many single-byte writes from no reserve at all.
  {
    File big;
    ASSERT_TRUE(big.OpenForWriting(Path("big.bin"), true, 0));
    // 2^20 = 1048576 single-byte appends starting from a reserve of 0, so the buffer must keep
    // growing.
    for (uint32_t i = 0; i < (1u << 20); ++i) big.WriteUInt8(static_cast<uint8_t>(i * 7));
  }
  const Bytes big = ReadFile(dir_ / "big.bin");
  ASSERT_EQ(big.size(), 1u << 20);
  EXPECT_EQ(big[12345], static_cast<uint8_t>(12345 * 7));

  File missing;
  // The folder does not exist, so the open fails and the File stays closed.
  EXPECT_FALSE(missing.OpenForWriting(Path("no/such/dir/c.bin"), true, 0));
  EXPECT_FALSE(missing.IsOpen());
}

TEST_F(FileStreamTest, FailedStoreIsLogged) {
  fs::create_directories(dir_ / "gone");
  WarningCapture warnings;
  File file;
  ASSERT_TRUE(file.OpenForWriting(Path("gone/x.bin"), true, 0));
  file.WriteInt32(int32_t{1});
  // Removing the folder after a successful open makes the store at Close fail.
  fs::remove_all(dir_ / "gone");
  file.Close();
  // The warning quotes the full path and is filed under the load/save log category.
  EXPECT_TRUE(warnings.Contains("Could not write file '" + (dir_ / "gone/x.bin").string() + "'"));
  EXPECT_EQ(warnings.Get().at(0).first, Engine::kLogLoadSave);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileStreamTest, OpeningForReadingFindsFilesOnDisk) {
  File file;
  // An empty path and a missing file both fail.
  EXPECT_FALSE(file.OpenForReading(Engine::String()));
  EXPECT_FALSE(file.OpenForReading(Path("absent.bin")));
  EXPECT_FALSE(file.IsOpen());

  WriteFile(dir_ / "empty.bin", Bytes());
  // A file of zero bytes is refused, like a missing one.
  EXPECT_FALSE(file.OpenForReading(Path("empty.bin")));

  WriteFile(dir_ / "one.bin", Bytes{1, 2, 3, 4});
  WriteFile(dir_ / "two.bin", Bytes{9});
  ASSERT_TRUE(file.OpenForReading(Path("one.bin")));
  EXPECT_EQ(file.GetSourceSize(), 4u);
  int32_t value = 0;
  // The first read takes all 4 bytes; the second finds none and sets the error flag.
  file.ReadInt32(value).ReadInt32(value);
  EXPECT_TRUE(file.HasError());
  // Reopening closes the first file and clears the error flag.
  ASSERT_TRUE(file.OpenForReading(Path("two.bin")));
  EXPECT_FALSE(file.HasError());
  EXPECT_EQ(Contents(file), Bytes{9});
  // GetPath names the file actually opened, the second one.
  EXPECT_TRUE(file.GetPath() == Path("two.bin"));
}

TEST_F(FileStreamTest, RelativeAndShortenedPathsAreTriedBelowTheHomeDirectory) {
  const std::string home = (dir_ / "home").string();
  // The home directory here has no trailing slash; TearDown restores the original one.
  Engine::Kernel::GetInstance()->SetHomeDirectory(home.c_str());
  WriteFile(dir_ / "home" / "Levels" / "a.txt", std::string("A"));
  WriteFile(dir_ / "home" / "b.txt", std::string("B"));

  File file;
  // A path without the home directory is tried below it.
  ASSERT_TRUE(file.OpenForReading("Levels/a.txt"));
  EXPECT_TRUE(file.GetPath() == Engine::String((home + "/Levels/a.txt").c_str()));
  // GetRequestedPath keeps the path as passed, while GetPath gives the one found below home.
  EXPECT_TRUE(file.GetRequestedPath() == "Levels/a.txt");

  // A path below the home directory loses leading directories one by one.
  const std::string deep = home + "/Old/Levels/a.txt";
  // "Old" is dropped, leaving home/Levels/a.txt, which exists.
  ASSERT_TRUE(file.OpenForReading(deep.c_str()));
  EXPECT_TRUE(file.GetPath() == Engine::String((home + "/Levels/a.txt").c_str()));
  // "x" and then "y" are dropped until home/b.txt is found.
  ASSERT_TRUE(file.OpenForReading((home + "/x/y/b.txt").c_str()));
  EXPECT_EQ(Contents(file), Bytes{'B'});
  // No shortening finds c.txt anywhere, so the open fails.
  EXPECT_FALSE(file.OpenForReading((home + "/x/y/c.txt").c_str()));
}

// The content cache's read hook: it fills the buffer itself, or names a
// local file to read from an offset; the close hook hears of closes.
struct HookLog {
  // Every path passed to the read hook, in order.
  std::vector<std::string> reads;
  // Every path passed to the close hook.
  std::vector<std::string> closes;
  std::string redirect;   // when set, the hook names this file instead
  // Offset into the redirected file at which its content begins.
  uint32_t offset = 0;
  // When false, the hook declines every path.
  bool answer = true;
};

// Records each path, then declines unless answering is on and the path starts with "cache:". With
// a redirect set, it swaps in that path, offset and a size of 3 for the File to read from disk;
// otherwise it puts "hello" straight into the buffer and reports it as complete.
bool TestReadHook(Engine::String& path, Engine::Buffer& buffer, float& progress, uint32_t& sourceOffset,
                  uint32_t& sourceSize, void* userData) {
  HookLog* log = static_cast<HookLog*>(userData);
  log->reads.emplace_back(path.GetBuffer());
  if (!log->answer || std::string(path.GetBuffer()).find("cache:") != 0) return false;
  if (!log->redirect.empty()) {
    path = log->redirect.c_str();
    sourceOffset = log->offset;
    sourceSize = 3;
    return true;
  }
  buffer.AppendBytes(5, "hello");
  sourceSize = 5;
  progress = 1.0f;
  return true;
}

// Records each closed path and reports success.
bool TestCloseHook(const Engine::String& path, void* userData) {
  static_cast<HookLog*>(userData)->closes.emplace_back(path.GetBuffer());
  return true;
}

TEST_F(FileStreamTest, ReadHookSuppliesFiles) {
  HookLog log;
  File::SetReadHook(TestReadHook, &log);
  File::SetCloseHook(TestCloseHook, &log);

  File file;
  // "cache:greeting" matches the prefix with no redirect, so the content comes from the hook's
  // buffer.
  ASSERT_TRUE(file.OpenForReading("cache:greeting"));
  EXPECT_TRUE(file.IsFromHook());
  EXPECT_EQ(Contents(file), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(file.GetStreamFlags() & File::kStreamFromHook, File::kStreamFromHook);
  // Close hands the hook-supplied file's path to the close hook.
  file.Close();
  ASSERT_EQ(log.closes.size(), 1u);
  EXPECT_EQ(log.closes[0], "cache:greeting");

  // The hook names a cached copy whose content starts after a header.
  WriteFile(dir_ / "cached.bin", Bytes{0xEE, 0xEE, 0xEE, 0xEE, 'a', 'b', 'c'});
  log.redirect = (dir_ / "cached.bin").string();
  log.offset = 4;
  // The hook redirects to cached.bin with offset 4 and size 3, so the 4 bytes of 0xEE are skipped
  // and only "abc" is read.
  ASSERT_TRUE(file.OpenForReading("cache:copy"));
  EXPECT_EQ(Contents(file), (Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(file.GetPath() == Engine::String(log.redirect.c_str()));
  EXPECT_TRUE(file.GetRequestedPath() == "cache:copy");
  // Both flags are set: the hook answered, and the bytes were read from disk.
  EXPECT_EQ(file.GetStreamFlags(), File::kStreamFromHook | File::kStreamFromDisk);

  // A named copy that is missing opens nothing.
  log.redirect = (dir_ / "missing.bin").string();
  // The hook answers, but the redirected file does not exist, so the open fails.
  EXPECT_FALSE(file.OpenForReading("cache:lost"));

  // Paths the hook does not answer for go to the disk; files opened there
  // never reach the close hook.
  WriteFile(dir_ / "plain.bin", Bytes{1});
  log.closes.clear();
  ASSERT_TRUE(file.OpenForReading(Path("plain.bin")));
  EXPECT_FALSE(file.IsFromHook());
  file.Close();
  EXPECT_TRUE(log.closes.empty());
  // The hook is still consulted for plain paths; it receives the absolute path and declines.
  EXPECT_EQ(log.reads.back(), (dir_ / "plain.bin").string());
}

TEST_F(FileStreamTest, WithoutFileManagerAStreamedOpenReadsTheWholeFile) {
  // 100 bytes more than one stream chunk, so a streamed open would not receive everything in its
  // first chunk.
  Bytes bytes(File::kDefaultStreamChunkSize + 100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  WriteFile(dir_ / "movie.ogg", bytes);
  // This test relies on the kernel having no file manager.
  ASSERT_EQ(Engine::Kernel::GetInstance()->GetFileManager(), nullptr);
  File file;
  // The last argument asks for a streamed open; without a manager the whole file is read instead.
  ASSERT_TRUE(file.OpenForReading(Path("movie.ogg"), true, nullptr, false, true));
  EXPECT_FALSE(file.IsStreaming());
  EXPECT_EQ(Contents(file), bytes);
}

}  // namespace

namespace {

// Collects a streamed file as its consumer would: takes what the file manager
// has appended, frees the room, until the file stops streaming.
Bytes DrainStreamedFile(File& file) {
  Bytes got;
  // A time limit so that a stream that never ends fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // The manager appends from another thread, so the buffer is copied and trimmed while holding
    // the file's lock.
    file.GetLock().Lock();
    const Engine::Buffer& buffer = file.GetConstBuffer();
    got.insert(got.end(), buffer.GetData(), buffer.GetData() + buffer.GetSize());
    // Removing the bytes just copied frees room for the manager to append the next part.
    file.RemoveFrontBytes(buffer.GetSize());
    // Reading the flag under the same lock as the copy means the loop ends only after the bytes
    // present at that moment were taken.
    const bool streaming = file.IsStreaming();
    file.GetLock().Unlock();
    if (!streaming) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the streamed file never ended";
      break;
    }
    // Lets the manager's thread run before the next pass.
    std::this_thread::yield();
  }
  return got;
}

// With the kernel's file manager: files in a mounted pack, and streamed
// reads from the pack and from the disk.
TEST_F(FileStreamTest, MountedPacksAndStreamsGoThroughTheFileManager) {
  Engine::Kernel* kernel = Engine::Kernel::GetInstance();
  // The kernel is a process-wide singleton; this test needs it uninitialized and shuts it down at
  // the end.
  ASSERT_FALSE(kernel->IsInitialized());
  kernel->Init(1);
  Engine::FileManager* manager = kernel->GetFileManager();
  ASSERT_NE(manager, nullptr);
  // The trailing slash matters: the paths below are formed by plain concatenation with home.
  const std::string home = (dir_ / "home").string() + "/";
  fs::create_directories(home);
  kernel->SetHomeDirectory(home.c_str());

  Bytes small = {'p', 'a', 'c', 'k', 'e', 'd'};
  Bytes movie(1300000);
  for (size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  Engine::PakWriter writer;
  ASSERT_TRUE(writer.SetVersion(6));
  writer.SetDefaultCompression();
  // Streamed media are stored without compression: a part of an entry is
  // read as stored.
  writer.SetStoreAll(true);
  ASSERT_TRUE(writer.AddFile("Data/small.bin", small));
  ASSERT_TRUE(writer.AddFile("Resources/Movies/intro.ogg", movie));
  Bytes pack;
  ASSERT_TRUE(writer.Build(pack));
  // The pack is written to the scratch folder, outside home.
  ASSERT_TRUE(Engine::PakWriter::WriteFile((dir_ / "Main.hvk").string(), pack, 0, nullptr));
  Engine::PakFile* pak = Engine::FileManager::CreatePakFile();
  ASSERT_NE(pak, nullptr);
  ASSERT_TRUE(pak->Open(Path("Main.hvk"), nullptr, "gam", 0, nullptr, false));
  // The pack is enabled before it is handed to the manager.
  pak->SetEnabled(true);
  manager->AddPakFile(pak);

  {
    File file;
    // Pack lookups take names relative to home.
    EXPECT_TRUE(File::FindInPackFiles("Data/small.bin"));
    EXPECT_FALSE(File::FindInPackFiles("Data/other.bin"));
    // An absolute path below home is resolved to the pack entry of the same relative name.
    ASSERT_TRUE(file.OpenForReading((home + "Data/small.bin").c_str()));
    EXPECT_EQ(Contents(file), small);
    EXPECT_FALSE(file.IsFromHook());

    // Streamed from the pack: the first chunk at once, the rest as room is made.
    ASSERT_TRUE(file.OpenForReading("Resources/Movies/intro.ogg", true, nullptr, false, true));
    // Only the pack bit is checked among the two source bits; other flags may vary while
    // streaming.
    EXPECT_EQ(file.GetStreamFlags() & (File::kStreamFromPack | File::kStreamFromDisk), File::kStreamFromPack);
    file.GetLock().Lock();  // the worker updates the source fields under the lock
    EXPECT_EQ(file.GetSourceSize(), movie.size());
    file.GetLock().Unlock();
    // The drained bytes must equal the whole entry, in order, across every chunk.
    EXPECT_EQ(DrainStreamedFile(file), movie);
    file.Close();

    // Streamed from the disk.
    WriteFile(fs::path(home) / "disk.ogg", movie);
    // The same content, now streamed from a file on disk below home.
    ASSERT_TRUE(file.OpenForReading((home + "disk.ogg").c_str(), true, nullptr, false, true));
    EXPECT_EQ(file.GetStreamFlags() & (File::kStreamFromPack | File::kStreamFromDisk), File::kStreamFromDisk);
    EXPECT_EQ(DrainStreamedFile(file), movie);

    // Closing while the manager still fills it withdraws it.
    ASSERT_TRUE(file.OpenForReading((home + "disk.ogg").c_str(), true, nullptr, false, true));
    EXPECT_TRUE(file.IsStreaming());
    // Close while streaming withdraws the file from the manager, so it is no longer streaming
    // afterwards.
    file.Close();
    EXPECT_FALSE(file.IsStreaming());
  }
  // Leaves the kernel uninitialized for later tests that assert that.
  kernel->Shutdown();
}

}  // namespace

namespace {

// Atomic so that hook calls from any thread are counted.
std::atomic<int> gStreamHookCalls{0};
std::atomic<int> gStreamCloseCalls{0};

// A cache entry still downloading: it answers, but has nothing yet.
bool StillFetchingHook(Engine::String& path, Engine::Buffer& /*buffer*/, float& progress, uint32_t& /*sourceOffset*/,
                       uint32_t& sourceSize, void* /*userData*/) {
  // Declines every other path.
  if (std::strcmp(path.GetBuffer(), "cache:movie.ogg") != 0) return false;
  ++gStreamHookCalls;
  progress = 0.0f;
  // A size of 1000 with progress 0 and no bytes describes content not yet available.
  sourceSize = 1000;
  return true;
}

bool CountingCloseHook(const Engine::String& /*path*/, void* /*userData*/) {
  ++gStreamCloseCalls;
  return true;
}

TEST_F(FileStreamTest, StreamedOpenWaitsForTheReadHook) {
  Engine::Kernel* kernel = Engine::Kernel::GetInstance();
  ASSERT_FALSE(kernel->IsInitialized());
  kernel->Init(1);
  Engine::FileManager* manager = kernel->GetFileManager();
  ASSERT_NE(manager, nullptr);
  File::SetReadHook(StillFetchingHook, nullptr);
  File::SetCloseHook(CountingCloseHook, nullptr);
  {
    File file;
    // A whole-file open cannot wait for content that is not there yet.
    EXPECT_FALSE(file.OpenForReading("cache:movie.ogg"));
    // The streamed open accepts the same entry and leaves the wait to the manager.
    ASSERT_TRUE(file.OpenForReading("cache:movie.ogg", true, nullptr, false, true));
    EXPECT_TRUE(file.IsFromHook());
    // Exactly these two flags: the source is the hook alone, neither disk nor pack.
    EXPECT_EQ(file.GetStreamFlags(), File::kStreaming | File::kStreamFromHook);
    // The manager now holds this file as its only stream.
    EXPECT_EQ(manager->GetStreamingFileCount(), 1u);
    // Reopening a file that still streams changes nothing.
    EXPECT_TRUE(file.OpenForReading("other"));
    EXPECT_TRUE(file.GetRequestedPath() == "cache:movie.ogg");
    // Close removes the file from the manager and calls the close hook, since it came from the
    // hook.
    file.Close();
    EXPECT_EQ(manager->GetStreamingFileCount(), 0u);
    EXPECT_EQ(gStreamCloseCalls.load(), 1);
  }
  // Cleared before shutdown; TearDown clears them again regardless.
  File::SetReadHook(nullptr, nullptr);
  File::SetCloseHook(nullptr, nullptr);
  kernel->Shutdown();
  // The whole-file open and the streamed open each asked the hook, so at least two calls; any
  // later calls are not counted exactly.
  EXPECT_GE(gStreamHookCalls.load(), 2);
}

}  // namespace

#include "LowLevel/Core/PakFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/PakFileTestUtil.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/IntegerHashTable.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/PakFormat.h"
#include "LowLevel/Core/PakWriter.h"
#include "LowLevel/Core/String.h"

namespace Engine = Mirovia::EngineCore;
using Engine::ByteOrder;
using Engine::PakFormat;
using Engine::PakWriter;
using PakTest::fs::path;

namespace {

constexpr char kCRCWarningFormat[] = "PakFile::OpenFile : Open file CRC Check failed (%#08x != %#08x)";
constexpr char kDecompressionWarning[] = "PakFile::OpenFile : decompression failed, file has been corrupted";

std::vector<uint8_t> Read(Engine::PakFile& pack, const std::string& name, bool* ok = nullptr) {
  Engine::Buffer content;
  uint32_t size = 0xDEADBEEF;
  const bool read = pack.OpenFile(Engine::String(name.c_str()), content, size, 0, 0);
  if (ok) *ok = read;
  if (!read) return {};
  EXPECT_EQ(content.GetSize(), size) << name;
  return std::vector<uint8_t>(content.GetData(), content.GetData() + content.GetSize());
}

bool Open(Engine::PakFile& pack, const path& file, uint32_t baseOffset = 0, bool inMemory = false) {
  const bool opened =
      pack.Open(Engine::String(file.string().c_str()), nullptr, Engine::String("gam"), baseOffset, nullptr, inMemory);
  pack.SetEnabled(true);
  return opened;
}

// The bytes of an entry as stored, unscrambled with the header's key (from
// key byte 0, as every entry of version 4 and later starts).
std::vector<uint8_t> StoredBytes(const std::vector<uint8_t>& file, uint32_t dataOffset, uint32_t offset,
                                 uint32_t count, uint32_t unscramble) {
  std::vector<uint8_t> bytes(file.begin() + dataOffset + offset, file.begin() + dataOffset + offset + count);
  for (uint32_t i = 0; i < unscramble && i < count; ++i) bytes[i] ^= file[PakFormat::kKeyOffset + (i & 3)];
  return bytes;
}

uint32_t ZlibCRC(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::string Format(const char* format, uint32_t a, uint32_t b) {
  char text[256];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

struct PackKind {
  uint8_t version;
  uint8_t compression;
  bool store;
  const char* label;
};

const PackKind kPackKinds[] = {
    {0, PakFormat::kCompressionNRV2B, false, "v0_nrv2b"}, {1, PakFormat::kCompressionNRV2B, false, "v1_nrv2b"},
    {2, PakFormat::kCompressionNRV2B, false, "v2_nrv2b"}, {3, PakFormat::kCompressionZLib, false, "v3_zlib"},
    {3, PakFormat::kCompressionLZMA, false, "v3_lzma"},   {4, PakFormat::kCompressionZLib, false, "v4_zlib"},
    {4, PakFormat::kCompressionLZMA, false, "v4_lzma"},   {4, PakFormat::kCompressionZLib, true, "v4_store"},
    {5, PakFormat::kCompressionZLib, false, "v5_zlib"},   {5, PakFormat::kCompressionLZMA, false, "v5_lzma"},
    {5, PakFormat::kCompressionZLib, true, "v5_store"},   {6, PakFormat::kCompressionZLib, false, "v6_zlib"},
    {6, PakFormat::kCompressionLZMA, false, "v6_lzma"},   {6, PakFormat::kCompressionZLib, true, "v6_store"},
};

void PrintTo(const PackKind& kind, std::ostream* os) { *os << kind.label; }

class PakFileRoundTripTest : public ::testing::TestWithParam<PackKind> {};

}  // namespace

// Every version and compression: a tree of real files reads back byte for
// byte, from disk and from memory, at a base offset inside a larger file, and
// the checker accepts the pack with the reader's rules.
TEST_P(PakFileRoundTripTest, TreeReadsBackByteIdentical) {
  const PackKind kind = GetParam();
  const path dir = PakTest::Scratch(std::string("RoundTrip_") + kind.label);
  const std::vector<std::string> names = PakTest::MakeTree(dir / "tree");

  PakWriter writer;
  ASSERT_TRUE(writer.SetVersion(kind.version));
  writer.SetCompression(kind.compression);
  writer.SetStoreAll(kind.store);
  ASSERT_TRUE(writer.AddDirectory((dir / "tree").string())) << writer.GetLastError();
  ASSERT_EQ(names.size(), writer.GetEntryCount());
  const uint32_t baseOffset = 777;
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "tree.hvk", baseOffset)) << writer.GetLastError();

  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "from disk");
    Engine::PakFile pack;
    ASSERT_TRUE(Open(pack, dir / "tree.hvk", baseOffset, inMemory));
    EXPECT_EQ(kind.version, pack.GetVersion());
    EXPECT_EQ(names.size(), pack.GetEntryCount());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::vector<uint8_t> expected = PakTest::ReadBytes(dir / "tree" / name);
      bool ok = false;
      const std::vector<uint8_t> content = Read(pack, name, &ok);
      ASSERT_TRUE(ok);
      EXPECT_TRUE(content == expected) << content.size() << " bytes read, " << expected.size() << " expected";
      uint32_t storedSize = 0, size = 0;
      ASSERT_TRUE(pack.GetFileSizes(name.c_str(), storedSize, size));
      EXPECT_EQ(expected.size(), size);
      if (kind.store) {
        EXPECT_EQ(size, storedSize);
      }
    }
  }
  EXPECT_TRUE(Engine::PakFile::Check((dir / "tree.hvk").string().c_str(), baseOffset, true));
  EXPECT_FALSE(Engine::PakFile::Check((dir / "tree.hvk").string().c_str(), 0, true));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PakFileRoundTripTest, ::testing::ValuesIn(kPackKinds),
                         [](const ::testing::TestParamInfo<PackKind>& info) { return info.param.label; });

// Damaged packs are refused at open (header, table, sizes), or the damaged
// entry is reported with the reader's warning; nothing reads outside the file.
TEST(PakFileTest, DamagedPacksAreRefused) {
  const path dir = PakTest::Scratch("Damaged");
  PakWriter writer;
  writer.AddFile("a.txt", PakTest::ToBytes(std::string(3000, 'a') + "tail"));
  writer.AddFile("b/noise.bin", PakTest::NoiseBytes(5000, 3));
  writer.AddFile("c.txt", PakTest::ToBytes("the last entry"));
  std::vector<uint8_t> good;
  ASSERT_TRUE(writer.Build(good));
  const uint32_t dataOffset = ByteOrder::ReadUInt32LE(&good[PakFormat::kDataOffsetOffset]);
  const uint32_t tableMiddle = PakFormat::kHeaderSize + (dataOffset - PakFormat::kHeaderSize) / 2;

  struct Damage {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> apply;
  } damages[] = {
      {"header tag not 8", [](std::vector<uint8_t>& p) { p[1] = 9; }},
      {"shorter than a header", [](std::vector<uint8_t>& p) { p.resize(24); }},
      {"truncated in the table", [&](std::vector<uint8_t>& p) { p.resize(tableMiddle); }},
      {"truncated in the data", [](std::vector<uint8_t>& p) { p.pop_back(); }},
      {"absurd entry count", [](std::vector<uint8_t>& p) { ByteOrder::WriteUInt32LE(&p[17], 0xFFFFFFFFu); }},
      {"entry count past the table", [&](std::vector<uint8_t>& p) {
         ByteOrder::WriteUInt32LE(&p[17], (dataOffset - PakFormat::kHeaderSize) / PakFormat::kRecordFixedSize + 1);
       }},
      {"data offset inside the header", [](std::vector<uint8_t>& p) { ByteOrder::WriteUInt32LE(&p[21], 3); }},
      {"data offset past the file",
       [](std::vector<uint8_t>& p) { ByteOrder::WriteUInt32LE(&p[21], static_cast<uint32_t>(p.size()) + 1); }},
      {"data offset that wraps", [](std::vector<uint8_t>& p) { ByteOrder::WriteUInt32LE(&p[21], 0xFFFFFFF0u); }},
      {"flipped byte in the table", [&](std::vector<uint8_t>& p) { p[tableMiddle] ^= 0x40; }},
      {"flipped key", [](std::vector<uint8_t>& p) { p[PakFormat::kKeyOffset] ^= 1; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    std::vector<uint8_t> bytes = good;
    damage.apply(bytes);
    PakTest::WriteBytes(dir / "damaged.hvk", bytes);
    Engine::PakFile pack;
    EXPECT_FALSE(Open(pack, dir / "damaged.hvk"));
    EXPECT_FALSE(Engine::PakFile::Check((dir / "damaged.hvk").string().c_str(), 0, true));
  }
  // The same bytes placed past the end through a base offset.
  PakTest::WriteBytes(dir / "good.hvk", good);
  Engine::PakFile pack;
  EXPECT_FALSE(Open(pack, dir / "good.hvk", static_cast<uint32_t>(good.size()) - 10));
  EXPECT_FALSE(Open(pack, dir / "good.hvk", 0xFFFFFFF0u));
}

// Records whose fields lie while the table's check value still matches.
TEST(PakFileTest, RecordsPastTheTableOrTheFileAreRefused) {
  const path dir = PakTest::Scratch("LyingRecords");
  struct Lie {
    const char* label;
    uint32_t fieldOffset;  // from the start of the first record's fields after its name
    uint32_t value;
  } lies[] = {
      {"offset past the file", 0, 0xFFFFFF00u},
      {"stored size past the file", 4, 0x7FFFFFFFu},
      {"offset + stored size wraps", 0, 0xFFFFFFFFu},
      {"size no compressor reaches", 8, 0xFFFFFFF0u},
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.label);
    PakWriter writer;
    writer.AddFile("x", PakTest::ToBytes("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));
    writer.SetTableFilter([&](std::vector<uint8_t>& table) {
      const uint32_t nameLength = ByteOrder::ReadUInt32LE(table.data());
      ByteOrder::WriteUInt32LE(table.data() + 4 + nameLength + lie.fieldOffset, lie.value);
    });
    ASSERT_TRUE(PakTest::BuildPack(writer, dir / "lie.hvk"));
    Engine::PakFile pack;
    EXPECT_FALSE(Open(pack, dir / "lie.hvk"));
    EXPECT_FALSE(Engine::PakFile::Check((dir / "lie.hvk").string().c_str(), 0, false));
  }
  // A name that runs past the table.
  PakWriter writer;
  writer.AddFile("x", PakTest::ToBytes("x"));
  writer.SetTableFilter([](std::vector<uint8_t>& table) { ByteOrder::WriteUInt32LE(table.data(), 0x7FFFFFF0u); });
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "name.hvk"));
  Engine::PakFile pack;
  EXPECT_FALSE(Open(pack, dir / "name.hvk"));
  EXPECT_FALSE(Engine::PakFile::Check((dir / "name.hvk").string().c_str(), 0, false));
}

// A damaged entry fails its read with the CRC warning (computed value first)
// and the kernel hears of it; the checker refuses the pack only when asked to
// verify entries.
TEST(PakFileTest, DamagedEntryIsReportedCorrupt) {
  const path dir = PakTest::Scratch("DamagedEntry");
  PakWriter writer;
  writer.AddFile("good.txt", PakTest::ToBytes("fine"));
  writer.AddFile("bad.txt", PakTest::ToBytes(std::string(2000, 'q') + "damaged"));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Build(bytes));
  PakTest::WriteBytes(dir / "pack.hvk", bytes);

  uint32_t offset = 0, storedSize = 0, crc = 0;
  {
    Engine::PakFile pack;
    ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
    const Engine::PakFile::PakFileEntry* entry = pack.FindEntry("bad.txt");
    ASSERT_NE(nullptr, entry);
    offset = entry->offset;
    storedSize = entry->storedSize;
    crc = entry->crc;
  }
  const uint32_t dataOffset = ByteOrder::ReadUInt32LE(&bytes[PakFormat::kDataOffsetOffset]);
  bytes[dataOffset + offset + storedSize / 2] ^= 0x10;
  PakTest::WriteBytes(dir / "pack.hvk", bytes);
  const uint32_t computed = ZlibCRC(StoredBytes(bytes, dataOffset, offset, storedSize, storedSize));

  static int corrupted = 0;
  corrupted = 0;
  Engine::Kernel::GetInstance()->SetCorruptedDataCallback([](void*) { ++corrupted; }, nullptr);
  PakTest::LogCapture log;
  Engine::PakFile pack;
  ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
  bool ok = true;
  Read(pack, "bad.txt", &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ(Format(kCRCWarningFormat, computed, crc), log.Warnings()[0]);
  EXPECT_EQ(1, corrupted);
  EXPECT_EQ(PakTest::ToBytes("fine"), Read(pack, "good.txt"));
  Engine::Kernel::GetInstance()->SetCorruptedDataCallback(nullptr, nullptr);

  EXPECT_TRUE(Engine::PakFile::Check((dir / "pack.hvk").string().c_str(), 0, false));
  EXPECT_FALSE(Engine::PakFile::Check((dir / "pack.hvk").string().c_str(), 0, true));
}

// Stored entries of 4096 bytes or less are scrambled whole, so their first
// unscrambling already matches; they read back as they are, never through a
// decompressor. Entries that do not shrink are stored even without --store.
TEST(PakFileTest, SmallStoredEntriesReadBack) {
  const path dir = PakTest::Scratch("SmallStored");
  PakWriter writer;
  writer.SetVersion(4);
  const std::vector<uint8_t> noise = PakTest::NoiseBytes(100, 9);
  const std::vector<uint8_t> page = PakTest::NoiseBytes(4096, 10);
  const std::vector<uint8_t> bigger = PakTest::NoiseBytes(4097, 11);
  writer.AddFile("noise", noise);
  writer.AddFile("page", page);
  writer.AddFile("bigger", bigger);
  writer.AddFile("zeros", std::vector<uint8_t>(4096, 0));
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  Engine::PakFile pack;
  ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
  PakTest::LogCapture log;
  for (const auto& [name, bytes] : {std::make_pair("noise", noise), std::make_pair("page", page),
                                    std::make_pair("bigger", bigger)}) {
    uint32_t storedSize = 0, size = 0;
    ASSERT_TRUE(pack.GetFileSizes(name, storedSize, size));
    EXPECT_EQ(size, storedSize) << name << " should be stored";
    EXPECT_EQ(bytes, Read(pack, name)) << name;
  }
  uint32_t storedSize = 0, size = 0;
  ASSERT_TRUE(pack.GetFileSizes("zeros", storedSize, size));
  EXPECT_LT(storedSize, size);
  EXPECT_EQ(std::vector<uint8_t>(4096, 0), Read(pack, "zeros"));
  EXPECT_TRUE(log.Warnings().empty());
}

// Compression kinds 2 and 3 have no decompressor: compressed entries fail
// with the decompression warning; stored ones still read.
TEST(PakFileTest, UnassignedCompressionKindsFail) {
  const path dir = PakTest::Scratch("Kinds");
  PakWriter writer;
  writer.AddFile("text", PakTest::ToBytes(std::string(500, 't')));
  writer.AddFile("noise", PakTest::NoiseBytes(200, 5));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Build(bytes));
  for (uint8_t kind : {2, 3}) {
    SCOPED_TRACE(kind);
    bytes[0] = PakFormat::MakeHeaderByte(6, kind);
    PakTest::WriteBytes(dir / "pack.hvk", bytes);
    PakTest::LogCapture log;
    Engine::PakFile pack;
    ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
    bool ok = true;
    const std::vector<uint8_t> content = Read(pack, "text", &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(1u, log.Warnings().size());
    EXPECT_EQ(kDecompressionWarning, log.Warnings()[0]);
    EXPECT_EQ(PakTest::NoiseBytes(200, 5), Read(pack, "noise"));
    EXPECT_TRUE(Engine::PakFile::Check((dir / "pack.hvk").string().c_str(), 0, true));
  }
}

// Empty contents in every kind, including an LZMA entry of 0 bytes (always
// compressed in version 3); an empty stored entry's crc is 0 and it is still
// found.
TEST(PakFileTest, EmptyEntries) {
  const path dir = PakTest::Scratch("Empty");
  for (const PackKind& kind : kPackKinds) {
    SCOPED_TRACE(kind.label);
    PakWriter writer;
    writer.SetVersion(kind.version);
    writer.SetCompression(kind.compression);
    writer.SetStoreAll(kind.store);
    writer.AddFile("empty", nullptr, 0);
    ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk")) << writer.GetLastError();
    Engine::PakFile pack;
    ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
    Engine::Buffer content;
    uint32_t size = 7;
    EXPECT_TRUE(pack.OpenFile(Engine::String("empty"), content, size, 0, 0));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0u, content.GetSize());
    uint32_t crc = 1;
    EXPECT_TRUE(pack.FindContentCRC("empty", crc));
    if (kind.version >= PakFormat::kFirstStoredVersion) {
      EXPECT_EQ(0u, crc);
    }
    EXPECT_FALSE(pack.FindContentCRC("missing", crc));
  }
}

// A version-1 pack has no table check: any key opens it. From version 2 on,
// both accepted derivations of the check value open the pack.
TEST(PakFileTest, TableCheckByVersion) {
  const path dir = PakTest::Scratch("TableCheck");
  for (uint32_t variant : {0u, 1u}) {
    PakWriter writer;
    writer.SetTableKeyVariant(variant);
    writer.AddFile("f", PakTest::ToBytes("content"));
    ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
    Engine::PakFile pack;
    ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
    EXPECT_EQ(variant, pack.GetCheckVariant());
    EXPECT_EQ(PakTest::ToBytes("content"), Read(pack, "f"));
    EXPECT_TRUE(Engine::PakFile::Check((dir / "pack.hvk").string().c_str(), 0, true));
  }

  // Re-key a version-1 pack: below version 4 the table and the data are one
  // key stream from byte 25 on.
  PakWriter writer;
  writer.SetVersion(1);
  writer.SetDefaultCompression();
  writer.AddFile("f", PakTest::ToBytes("version one"));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Build(bytes));
  const uint8_t oldKey[4] = {bytes[13], bytes[14], bytes[15], bytes[16]};
  const uint8_t newKey[4] = {0x12, 0x34, 0x56, 0x78};
  for (size_t i = PakFormat::kHeaderSize; i < bytes.size(); ++i) {
    const size_t k = (i - PakFormat::kHeaderSize) & 3;
    bytes[i] ^= oldKey[k] ^ newKey[k];
  }
  std::memcpy(&bytes[13], newKey, 4);
  PakTest::WriteBytes(dir / "v1.hvk", bytes);
  Engine::PakFile pack;
  ASSERT_TRUE(Open(pack, dir / "v1.hvk"));
  EXPECT_EQ(PakTest::ToBytes("version one"), Read(pack, "f"));
  EXPECT_TRUE(Engine::PakFile::Check((dir / "v1.hvk").string().c_str(), 0, true));
  // The same change of key on a version-2 pack fails the check.
  bytes[0] = PakFormat::MakeHeaderByte(2, 0);
  PakTest::WriteBytes(dir / "v2.hvk", bytes);
  EXPECT_FALSE(Open(pack, dir / "v2.hvk"));
  EXPECT_FALSE(Engine::PakFile::Check((dir / "v2.hvk").string().c_str(), 0, true));
}

// Look-ups: the home directory in front is dropped, '\' separators and a
// trailing '/' are normalised, nothing answers while the pack is disabled,
// and of two entries with one name the first wins.
TEST(PakFileTest, LookUps) {
  const path dir = PakTest::Scratch("LookUps");
  PakWriter writer;
  writer.AddFile("dir/file.txt", PakTest::ToBytes("first"));
  writer.AddFile("dir/file.txt", PakTest::ToBytes("second"));
  writer.AddFile("other", PakTest::ToBytes("o"));
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  Engine::PakFile pack;
  ASSERT_TRUE(pack.Open(Engine::String((dir / "pack.hvk").string().c_str()), nullptr, Engine::String("gam"), 0,
                        nullptr, false));
  uint32_t storedSize = 0, size = 0;
  EXPECT_FALSE(pack.GetFileSizes("dir/file.txt", storedSize, size)) << "disabled packs answer nothing";
  pack.SetEnabled(true);
  EXPECT_EQ(2u, pack.GetEntryCount());
  EXPECT_EQ(PakTest::ToBytes("first"), Read(pack, "dir/file.txt"));
  EXPECT_EQ(PakTest::ToBytes("first"), Read(pack, "dir\\file.txt"));
  EXPECT_EQ(PakTest::ToBytes("first"), Read(pack, "dir/file.txt/"));
  EXPECT_EQ(nullptr, pack.FindEntry("Dir/file.txt"));

  Engine::Kernel* kernel = Engine::Kernel::GetInstance();
  const Engine::String savedHome = kernel->GetHomeDirectory();
  kernel->SetHomeDirectory(Engine::String("/some/home/"));
  EXPECT_EQ(PakTest::ToBytes("first"), Read(pack, "/some/home/dir/file.txt"));
  EXPECT_NE(0u, pack.GetContentCRC("/some/home/other"));
  kernel->SetHomeDirectory(savedHome);

  Engine::String name("a\\b\\c/");
  Engine::PakFile::NormalizeName(name);
  EXPECT_EQ(Engine::String("a/b/c"), name);
}

// Up to version 5 the crc identifies the content unless an earlier entry has
// the same crc elsewhere; from 6 on the writer's flag is kept.
TEST(PakFileTest, ContentCRCFlag) {
  const path dir = PakTest::Scratch("ContentCRC");
  for (uint8_t version : {5, 6}) {
    for (bool share : {true, false}) {
      SCOPED_TRACE(std::to_string(version) + (share ? " shared" : " separate"));
      PakWriter writer;
      writer.SetVersion(version);
      writer.SetShareIdenticalContents(share);
      writer.AddFile("first", PakTest::ToBytes("same bytes"));
      writer.AddFile("second", PakTest::ToBytes("same bytes"));
      ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
      Engine::PakFile pack;
      ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
      // Too short to shrink, so stored: the crc is that of the text itself.
      EXPECT_EQ(ZlibCRC(PakTest::ToBytes("same bytes")), pack.GetContentCRC("first"));
      EXPECT_EQ(share ? pack.GetContentCRC("first") : 0u, pack.GetContentCRC("second"));
      EXPECT_EQ(PakTest::ToBytes("same bytes"), Read(pack, "second"));
    }
  }
}

// Partial reads (version 5 on): the first part is unscrambled in its head and
// gives the full size; later parts append, unscrambled where they fall in the
// scrambled head.
TEST(PakFileTest, PartialReads) {
  const path dir = PakTest::Scratch("Partial");
  const std::vector<uint8_t> media = PakTest::NoiseBytes(10000, 21);
  PakWriter writer;
  writer.SetVersion(5);
  writer.SetStoreAll(true);
  writer.AddFile("media.bin", media);
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  Engine::PakFile pack;
  ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
  Engine::Buffer content;
  uint32_t size = 0;
  ASSERT_TRUE(pack.OpenFile(Engine::String("media.bin"), content, size, 0, 10));
  EXPECT_EQ(media.size(), size);
  ASSERT_EQ(10u, content.GetSize());
  EXPECT_EQ(0, std::memcmp(media.data(), content.GetData(), 10));
  for (uint32_t offset = 10; offset < media.size(); offset += 3001) {
    ASSERT_TRUE(pack.OpenFile(Engine::String("media.bin"), content, size, offset, 3001));
  }
  ASSERT_EQ(media.size(), content.GetSize());
  EXPECT_EQ(0, std::memcmp(media.data(), content.GetData(), media.size()));
  EXPECT_FALSE(pack.OpenFile(Engine::String("media.bin"), content, size, 100, 0)) << "a later part needs a count";

  // Below version 5 the whole entry is read whatever the part asked.
  writer.SetVersion(4);
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "v4.hvk"));
  Engine::PakFile v4;
  ASSERT_TRUE(Open(v4, dir / "v4.hvk"));
  ASSERT_TRUE(v4.OpenFile(Engine::String("media.bin"), content, size, 0, 10));
  EXPECT_EQ(media.size(), content.GetSize());
}

// The file manager's read: fails unless the caller's buffers already hold the
// entry, and then allocates nothing.
TEST(PakFileTest, ReadFileUsesTheCallersBuffers) {
  const path dir = PakTest::Scratch("ReadFile");
  const std::vector<uint8_t> text = PakTest::ToBytes(std::string(20000, 'r') + "end");
  PakWriter writer;
  writer.AddFile("text", text);
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  Engine::PakFile pack;
  ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
  uint32_t storedSize = 0, size = 0;
  ASSERT_TRUE(pack.GetFileSizes("text", storedSize, size));

  Engine::Buffer work, content;
  ASSERT_TRUE(work.Reserve(storedSize - 1));
  ASSERT_TRUE(content.Reserve(size));
  EXPECT_FALSE(pack.ReadFile("text", work, content, 0, 0));
  ASSERT_TRUE(work.Reserve(storedSize));
  Engine::Buffer small;
  ASSERT_TRUE(small.Reserve(size - 1));
  EXPECT_FALSE(pack.ReadFile("text", work, small, 0, 0));

  Engine::Memory::FailNextAllocations(1000);
  const bool read = pack.ReadFile("text", work, content, 0, 0);
  Engine::Memory::FailNextAllocations(0);
  ASSERT_TRUE(read);
  ASSERT_EQ(text.size(), content.GetSize());
  EXPECT_EQ(0, std::memcmp(text.data(), content.GetData(), text.size()));
  EXPECT_FALSE(pack.ReadFile("missing", work, content, 0, 0));
}

// Entries flagged to be served from memory read from disk when the pack is not
// held in memory; held in memory, the stream is closed and reads still work.
TEST(PakFileTest, InMemoryFlags) {
  const path dir = PakTest::Scratch("InMemory");
  PakWriter writer;
  writer.SetInMemoryFlag(true);
  writer.AddFile("a", PakTest::ToBytes("alpha"));
  writer.AddFile("b", PakTest::NoiseBytes(6000, 2));
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  for (bool inMemory : {false, true}) {
    Engine::PakFile pack;
    ASSERT_TRUE(Open(pack, dir / "pack.hvk", 0, inMemory));
    EXPECT_EQ(PakTest::ToBytes("alpha"), Read(pack, "a"));
    EXPECT_EQ(PakTest::NoiseBytes(6000, 2), Read(pack, "b"));
  }
}

// The game is the first entry ending in the extension; its name loses the
// given prefix's length and the extension. Closing logs the path.
TEST(PakFileTest, FindsTheGameAndLogsClose) {
  const path dir = PakTest::Scratch("Game");
  PakWriter writer;
  writer.AddFile("Games/Main.gam", PakTest::ToBytes("game"));
  writer.AddFile("Games/Other.gam", PakTest::ToBytes("other"));
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  PakTest::LogCapture log;
  Engine::String game("Games/");
  Engine::String plugins("unchanged/");
  const Engine::String packPath((dir / "pack.hvk").string().c_str());
  {
    Engine::PakFile pack;
    ASSERT_TRUE(pack.Open(packPath, &game, Engine::String("gam"), 0, &plugins, false));
    EXPECT_EQ(Engine::String("Main"), game);
    EXPECT_TRUE(plugins.IsEmpty()) << "no manifest: the plug-in directory is emptied";
    EXPECT_EQ(1u, log.Count(log.Messages(), "Found entry for : Main"));
    pack.Close();
    EXPECT_EQ(1u, log.Count(log.Messages(), "Closed PAK '" + std::string(packPath.GetBuffer()) + "'"));
    pack.Close();
  }
  EXPECT_EQ(1u, log.Count(log.Messages(), "Closed PAK '" + std::string(packPath.GetBuffer()) + "'"));
  Engine::PakFile pack;
  EXPECT_FALSE(pack.Open(Engine::String(), nullptr, Engine::String("gam"), 0, nullptr, false));
  EXPECT_FALSE(pack.Open(Engine::String((dir / "missing.hvk").string().c_str()), nullptr, Engine::String("gam"), 0,
                         nullptr, false));
  EXPECT_FALSE(pack.Open(Engine::String(dir.string().c_str()), nullptr, Engine::String("gam"), 0, nullptr, false));
  EXPECT_FALSE(Engine::PakFile::Check(dir.string().c_str(), 0, true));
}

// The checker finds a pack given relative to the home directory.
TEST(PakFileTest, CheckTriesTheHomeDirectory) {
  const path dir = PakTest::Scratch("CheckHome");
  PakWriter writer;
  writer.AddFile("f", PakTest::ToBytes("x"));
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  Engine::Kernel* kernel = Engine::Kernel::GetInstance();
  const Engine::String savedHome = kernel->GetHomeDirectory();
  kernel->SetHomeDirectory(Engine::String(dir.string().c_str()));
  EXPECT_TRUE(Engine::PakFile::Check("pack.hvk", 0, true));
  kernel->SetHomeDirectory(savedHome);
  EXPECT_FALSE(Engine::PakFile::Check("pack.hvk", 0, true));
  EXPECT_FALSE(Engine::PakFile::Check("", 0, true));
  EXPECT_FALSE(Engine::PakFile::Check(nullptr, 0, true));
}

// The table built in one pass holds what one insertion per record in table
// order would: the same keys in the same order, the first record of a name.
TEST(PakFileTest, EntryTableMatchesOneByOneInsertion) {
  const path dir = PakTest::Scratch("EntryTable");
  PakWriter writer;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 600; ++i) {
    names.push_back("folder" + std::to_string(i % 7) + "/name" + std::to_string((i * 7919u) % 400u));
    writer.AddFile(names.back(), PakTest::ToBytes("content " + std::to_string(i)));
  }
  ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
  Engine::PakFile pack;
  ASSERT_TRUE(Open(pack, dir / "pack.hvk"));

  Engine::IntegerHashTable<uint32_t> reference;
  for (uint32_t i = 0; i < names.size(); ++i) reference.Add(Engine::CRC32::ComputeString(names[i].c_str(), 0), i);
  ASSERT_EQ(reference.GetCount(), pack.GetEntryCount());
  for (uint32_t i = 0; i < reference.GetCount(); ++i) {
    const uint32_t first = reference.GetValueAt(i);
    EXPECT_EQ(Engine::String(names[first].c_str()), pack.GetEntryAt(i).name);
    EXPECT_EQ(PakTest::ToBytes("content " + std::to_string(first)), Read(pack, names[first]));
  }
}

// The writer refuses what the format cannot hold, and names split parts.
TEST(PakFileTest, WriterSettings) {
  PakWriter writer;
  writer.AddFile("f", PakTest::ToBytes("x"));
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(writer.SetVersion(7));
  writer.SetVersion(2);
  writer.SetCompression(PakFormat::kCompressionZLib);
  EXPECT_FALSE(writer.Build(bytes));
  writer.SetVersion(3);
  writer.SetCompression(PakFormat::kCompressionNRV2B);
  EXPECT_FALSE(writer.Build(bytes));
  writer.SetCompression(PakFormat::kCompressionLZMA);
  writer.SetStoreAll(true);
  EXPECT_FALSE(writer.Build(bytes));
  writer.SetStoreAll(false);
  EXPECT_TRUE(writer.Build(bytes));
  EXPECT_FALSE(writer.AddFile("", nullptr, 0));
  EXPECT_EQ("Main.h01", PakWriter::GetPartPath("Main.hvk", 1));
  EXPECT_EQ("dir/Main.h12", PakWriter::GetPartPath("dir/Main.hvk", 12));
}

// A compressed entry whose table size differs from what its bytes decompress
// to is reported corrupt rather than served short or long.
TEST(PakFileTest, DecompressedSizeMustMatchTheTable) {
  const path dir = PakTest::Scratch("SizeLie");
  for (uint8_t compression : {PakFormat::kCompressionZLib, PakFormat::kCompressionLZMA}) {
    for (int delta : {-1, 1}) {
      SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(delta));
      PakWriter writer;
      writer.SetCompression(compression);
      writer.AddFile("text", PakTest::ToBytes(std::string(5000, 'z')));
      writer.SetTableFilter([delta](std::vector<uint8_t>& table) {
        const uint32_t at = 4 + ByteOrder::ReadUInt32LE(table.data()) + 8;  // the size field
        ByteOrder::WriteUInt32LE(table.data() + at, ByteOrder::ReadUInt32LE(table.data() + at) + delta);
      });
      ASSERT_TRUE(PakTest::BuildPack(writer, dir / "pack.hvk"));
      PakTest::LogCapture log;
      Engine::PakFile pack;
      ASSERT_TRUE(Open(pack, dir / "pack.hvk"));
      bool ok = true;
      Read(pack, "text", &ok);
      EXPECT_FALSE(ok);
      ASSERT_EQ(1u, log.Warnings().size());
      EXPECT_EQ(kDecompressionWarning, log.Warnings()[0]);
    }
  }
}

/*
 * Exercises the engine's growable byte Buffer and its CommandBuffer subclass. It covers the
 * allocation policy (exact growth, doubling through ReserveGrowing, refusal past 32 bits),
 * positional edits (insert, write, move, remove, find, XOR), copying, and file load and save.
 * Several tests read global counters from Memory and use Memory::FailNextAllocations to make
 * upcoming allocations fail, so they depend on how many allocations each Buffer call makes.
 * Warnings go through a process-wide callback into gWarnings, so a WarningCapture must be in scope
 * in any test that inspects them. Temporary file names carry the process id.
 */
#include "LowLevel/Core/Buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LowLevel/Core/CommandBuffer.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

using Mirovia::EngineCore::Buffer;
using Mirovia::EngineCore::CommandBuffer;
using Mirovia::EngineCore::Log;
using Mirovia::EngineCore::Memory;

namespace {

// Filled only while a WarningCapture is in scope, because that object clears the list and installs
// the callback.
std::vector<std::string> gWarnings;
void CaptureWarning(int category, const char* text) {
  // Stored as "category:text", so category 0 with message X compares equal to "0:X".
  gWarnings.push_back(std::to_string(category) + ":" + text);
}

// Installs the warning sink for one test and removes it afterwards.
struct WarningCapture {
  WarningCapture() {
    gWarnings.clear();
    Log::SetWarningCallback(CaptureWarning);
  }
  ~WarningCapture() { Log::SetWarningCallback(nullptr); }
};

std::string Contents(const Buffer& buffer) {
  // Copies exactly GetSize() bytes, so embedded zero bytes survive the comparison.
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

Buffer Make(const char* text) {
  Buffer buffer;
  // Copies the C string without its terminator; the capacity checks below rely on exactly strlen
  // bytes being appended.
  buffer.AppendBytes(static_cast<uint32_t>(std::strlen(text)), text);
  return buffer;
}

// Per process: ctest runs the tests in parallel.
std::string TempPath(const char* name) {
  return std::string(MIROVIA_TEST_TMP) + "/BufferTest_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // fwrite is skipped for an empty vector; the file is still created, with length 0.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

TEST(BufferTest, ZeroSizedRequestsAllocateNothing) {
  // Counts live blocks before and after; any allocation made by the zero-sized calls would raise
  // the count.
  const uint32_t blocks = Memory::GetAllocationCount();
  Buffer buffer;
  EXPECT_TRUE(buffer.Reserve(0));
  EXPECT_TRUE(buffer.AppendBytes(0, "x"));
  EXPECT_TRUE(buffer.AppendBytes(0, nullptr));
  EXPECT_TRUE(buffer.InsertSpace(0, 0));
  EXPECT_EQ(Memory::GetAllocationCount(), blocks);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
}

TEST(BufferTest, GrowthIsExact) {
  // Snapshot of live bytes; once the scope ends, the buffer's destructor must bring the total back
  // to this value.
  const uint32_t bytes = Memory::GetAllocatedBytes();
  {
    Buffer buffer;
    ASSERT_TRUE(buffer.AppendBytes(10, "0123456789"));
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    EXPECT_EQ(buffer.GetSize(), 10u);
    // AppendBytes grows to the exact size needed: 10 bytes give capacity 10, and one more byte
    // gives 11, not a doubled block.
    ASSERT_TRUE(buffer.AppendBytes(1, "a"));
    EXPECT_EQ(buffer.GetCapacity(), 11u);
    EXPECT_EQ(Contents(buffer), "0123456789a");
    ASSERT_TRUE(buffer.Reserve(100));
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    // Reserve never shrinks: asking for 50 against a capacity of 100 keeps 100.
    EXPECT_TRUE(buffer.Reserve(50));
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    // Reallocate, unlike Reserve, shrinks and truncates: size 11 down to 4 keeps "0123".
    ASSERT_TRUE(buffer.Reallocate(4));
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(Contents(buffer), "0123");
    // Reallocating to 0 frees the storage and resets both the pointer and the size.
    ASSERT_TRUE(buffer.Reallocate(0));
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0u);
    ASSERT_TRUE(buffer.AppendBytes(3, nullptr));  // extends the size only
    EXPECT_EQ(buffer.GetSize(), 3u);
  }
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

TEST(BufferTest, ReserveGrowingDoublesAndFallsBackToTheExactSize) {
  struct Case {
    uint32_t capacity;
    uint64_t wanted;
    uint32_t minimum;
    bool ok;
    uint32_t expected;
  } cases[] = {
      {0, 10, 0, true, 10},                        // nothing to double: exact
      {0, 10, 256, true, 256},                     // the floor wins
      {100, 50, 0, true, 100},                     // already enough
      {100, 150, 0, true, 200},                    // doubled
      {100, 500, 0, true, 500},                    // more than double: exact
      {100, uint64_t{UINT32_MAX} + 1, 0, false, 100},  // past 32 bits: refused, unchanged
  };
  // Tracing the rows: capacity 100 with 150 wanted doubles to 200, which covers 150. With 500
  // wanted, doubling falls short, so exactly 500 is taken. The minimum acts as a floor, so 10
  // wanted with a floor of 256 gives 256.
  for (const Case& c : cases) {
    Buffer buffer;
    ASSERT_TRUE(buffer.Reserve(c.capacity));
    EXPECT_EQ(buffer.ReserveGrowing(c.wanted, c.minimum), c.ok) << c.capacity << " " << c.wanted;
    EXPECT_EQ(buffer.GetCapacity(), c.expected) << c.capacity << " " << c.wanted;
  }

  // When the doubled block is refused the exact one is tried.
  Buffer buffer;
  ASSERT_TRUE(buffer.Reserve(100));
  // Refuses the next allocation, the 200-byte doubled block; ReserveGrowing then succeeds with a
  // second request for exactly 150.
  Memory::FailNextAllocations(1);
  EXPECT_TRUE(buffer.ReserveGrowing(150));
  EXPECT_EQ(buffer.GetCapacity(), 150u);
}

TEST(BufferTest, StorageIsAlignedForAnyType) {
  Buffer buffer;
  ASSERT_TRUE(buffer.Reserve(24));
  // Alignment to max_align_t lets callers place any scalar type at the start of the data.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % alignof(std::max_align_t), 0u);
}

TEST(BufferTest, InsertBytes) {
  struct Case {
    const char* start;
    const char* insert;
    uint32_t position;
    bool ok;
    const char* result;
  };
  const Case cases[] = {
      {"abc", "XY", 0, true, "XYabc"},  {"abc", "XY", 1, true, "aXYbc"}, {"abc", "XY", 3, true, "abcXY"},
      {"", "XY", 0, true, "XY"},        {"abc", "XY", 4, false, "abc"},  {"abc", "", 1, true, "abc"},
  };
  // A position equal to the size (3 for "abc") appends. Position 4 is past the end and is refused
  // with no change. An empty insert succeeds as a no-op.
  for (const auto& c : cases) {
    Buffer buffer = Make(c.start);
    EXPECT_EQ(buffer.InsertBytes(static_cast<uint32_t>(std::strlen(c.insert)), c.insert, c.position), c.ok)
        << c.start << " + " << c.insert << " @" << c.position;
    EXPECT_EQ(Contents(buffer), c.result);
  }
  Buffer buffer = Make("abc");
  // A null source is refused whenever the count is nonzero, whatever the position; with a count of
  // 0 the call succeeds and changes nothing.
  EXPECT_FALSE(buffer.InsertBytes(2, nullptr, 1));
  EXPECT_FALSE(buffer.InsertBytes(2, nullptr, 3));
  EXPECT_TRUE(buffer.InsertBytes(0, nullptr, 1));
  EXPECT_EQ(Contents(buffer), "abc");
}

TEST(BufferTest, InsertBytesAtEndIsAnAppend) {
  Buffer appended = Make("abc");
  Buffer inserted = Make("abc");
  ASSERT_TRUE(appended.AppendBytes(2, "de"));
  ASSERT_TRUE(inserted.InsertBytes(2, "de", 3));
  EXPECT_EQ(Contents(inserted), Contents(appended));
  // Capacity matches too, so inserting at the end grows storage by the same rule as AppendBytes.
  EXPECT_EQ(inserted.GetCapacity(), appended.GetCapacity());
}

TEST(BufferTest, InsertSpaceOpensAGap) {
  Buffer buffer = Make("abcd");
  // Opens three bytes at position 1 of "abcd": byte 0 stays "a" and "bcd" moves to index 4. The
  // gap bytes are not set, so only the two ends are checked.
  ASSERT_TRUE(buffer.InsertSpace(3, 1));
  ASSERT_EQ(buffer.GetSize(), 7u);
  EXPECT_EQ(Contents(buffer).substr(0, 1), "a");
  EXPECT_EQ(Contents(buffer).substr(4), "bcd");
  // Position 8 is past the size of 7, so the call fails and the size stays 7.
  EXPECT_FALSE(buffer.InsertSpace(1, 8));
  EXPECT_EQ(buffer.GetSize(), 7u);
  Buffer empty;
  // On an empty buffer, opening space at position 0 simply grows the size to 5.
  ASSERT_TRUE(empty.InsertSpace(5, 0));
  EXPECT_EQ(empty.GetSize(), 5u);
}

TEST(BufferTest, WriteBytesAt) {
  struct Case {
    uint32_t position;
    const char* bytes;
    const char* result;  // '?' marks unspecified bytes
    uint32_t capacity;
  };
  const Case cases[] = {
      {0, "XY", "XYcdef", 6}, {4, "XY", "abcdXY", 6}, {5, "XY", "abcdeXY", 7},
      {6, "XY", "abcdefXY", 8}, {8, "XY", "abcdef??XY", 10},
  };
  // Writing 2 bytes at position p into "abcdef" sets the size to max(6, p+2) and the capacity to
  // exactly that. For example, p=8 gives size 10 and leaves bytes 6 and 7 unwritten.
  for (const auto& c : cases) {
    Buffer buffer = Make("abcdef");
    ASSERT_TRUE(buffer.WriteBytesAt(2, c.bytes, c.position)) << c.position;
    const std::string expected = c.result;
    ASSERT_EQ(buffer.GetSize(), expected.size()) << c.position;
    EXPECT_EQ(buffer.GetCapacity(), c.capacity) << c.position;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (expected[i] != '?') {
        EXPECT_EQ(static_cast<char>(buffer.GetData()[i]), expected[i]) << c.position;
      }
    }
  }
  Buffer buffer = Make("abc");
  // A null source with a nonzero count fails even at a valid position; a null source with count 0
  // succeeds and leaves the contents as they were.
  EXPECT_FALSE(buffer.WriteBytesAt(1, nullptr, 0));
  EXPECT_TRUE(buffer.WriteBytesAt(0, nullptr, 1));
  EXPECT_EQ(Contents(buffer), "abc");
}

TEST(BufferTest, FindBytes) {
  const Buffer buffer = Make("abcabcxyz");
  struct Case {
    const char* pattern;
    uint32_t start;
    uint32_t expected;
  };
  const Case cases[] = {
      {"abc", 0, 0},  {"abc", 1, 3},  {"abc", 4, Buffer::kNotFound}, {"xyz", 0, 6},
      {"z", 8, 8},    {"z", 9, Buffer::kNotFound}, {"z", 100, Buffer::kNotFound},
      {"cax", 0, Buffer::kNotFound}, {"abcabcxyzA", 0, Buffer::kNotFound}, {"abcabcxyz", 0, 0},
  };
  // A match must lie wholly within the data. "abc" from 4 finds nothing because the second copy
  // starts at 3. A start at or past the size (9 or 100) gives kNotFound rather than an error. A
  // pattern longer than the buffer never matches.
  for (const auto& c : cases) {
    EXPECT_EQ(buffer.FindBytes(static_cast<uint32_t>(std::strlen(c.pattern)), c.pattern, c.start), c.expected)
        << c.pattern << " from " << c.start;
  }
  // A null pattern and an empty buffer both report kNotFound.
  EXPECT_EQ(buffer.FindBytes(3, nullptr, 0), Buffer::kNotFound);
  EXPECT_EQ(Buffer().FindBytes(1, "a", 0), Buffer::kNotFound);
}

TEST(BufferTest, RemoveFrontBytes) {
  struct Case {
    uint32_t count;
    const char* result;
  };
  // A count beyond the size empties the buffer instead of failing, and removal never changes the
  // capacity of 6.
  for (const Case& c : {Case{0, "abcdef"}, Case{2, "cdef"}, Case{6, ""}, Case{100, ""}}) {
    Buffer buffer = Make("abcdef");
    buffer.RemoveFrontBytes(c.count);
    EXPECT_EQ(Contents(buffer), c.result) << c.count;
    EXPECT_EQ(buffer.GetCapacity(), 6u);
  }
}

TEST(BufferTest, MoveTail) {
  // MoveTail(new, old) moves the bytes from old to the end so that they start at new, and the size
  // becomes new + (size - old). Here that is 2 + (8 - 5) = 5, then 4 + (5 - 2) = 7. The call fails
  // rather than grow when the result exceeds the capacity.
  Buffer buffer = Make("abcdefgh");
  ASSERT_TRUE(buffer.MoveTail(2, 5));  // drops [2, 5)
  EXPECT_EQ(Contents(buffer), "abfgh");
  ASSERT_TRUE(buffer.MoveTail(4, 2));  // room exists: capacity is still 8
  EXPECT_EQ(buffer.GetSize(), 7u);
  EXPECT_EQ(Contents(buffer).substr(4), "fgh");
  EXPECT_FALSE(buffer.MoveTail(5, 2));  // would need 10 bytes
  EXPECT_FALSE(buffer.MoveTail(0, 8));  // old position past the size
  EXPECT_EQ(buffer.GetSize(), 7u);
  EXPECT_EQ(buffer.GetCapacity(), 8u);
}

TEST(BufferTest, SetSizeStaysWithinStorage) {
  Buffer buffer = Make("abcdef");
  // SetSize moves only the size, within the current storage. Shrinking to 2 keeps the bytes, so
  // setting 6 again shows them; 1000 exceeds the capacity of 6 and is ignored.
  buffer.SetSize(2);
  EXPECT_EQ(Contents(buffer), "ab");
  buffer.SetSize(6);
  EXPECT_EQ(Contents(buffer), "abcdef");
  buffer.SetSize(1000);
  EXPECT_EQ(buffer.GetSize(), 6u);
}

TEST(BufferTest, AssignmentCopiesExactly) {
  Buffer target = Make("abcdef");
  const uint8_t* storage = target.GetData();
  target = Make("uvwxyz");  // same size: storage reused, size unchanged
  EXPECT_EQ(Contents(target), "uvwxyz");
  EXPECT_EQ(target.GetData(), storage);
  // A different size gets storage of exactly that size, so the capacity drops to 2 instead of
  // keeping 6.
  target = Make("ab");
  EXPECT_EQ(Contents(target), "ab");
  EXPECT_EQ(target.GetCapacity(), 2u);
  // Assigning an empty buffer frees the storage.
  target = Buffer();
  EXPECT_EQ(target.GetSize(), 0u);
  EXPECT_EQ(target.GetData(), nullptr);
  Buffer source = Make("copy me");
  Buffer copy(source);
  EXPECT_EQ(Contents(copy), "copy me");
  // The copy owns separate storage.
  EXPECT_NE(copy.GetData(), source.GetData());
  const Buffer& alias = copy;
  // Self-assignment through a reference must leave the contents intact.
  copy = alias;
  EXPECT_EQ(Contents(copy), "copy me");
}

TEST(BufferTest, SaveAndLoadRoundTrip) {
  std::mt19937 rng(5);
  // More than two load chunks, ending in a partial one.
  std::vector<uint8_t> bytes(2 * Buffer::kLoadChunkSize + 1234);
  // Seed 5 makes the bytes the same on every run.
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  Buffer source;
  ASSERT_TRUE(source.AppendBytes(static_cast<uint32_t>(bytes.size()), bytes.data()));
  const std::string path = TempPath("roundtrip.bin");
  ASSERT_TRUE(source.SaveToFile(path.c_str()));

  Buffer whole;
  // Offset and count select the range, and count 0 means through the end of the file. So (0, 0)
  // gives everything, (1000, 0) gives the size minus 1000, and (7, 100) gives exactly 100 bytes.
  ASSERT_TRUE(whole.LoadFromFile(path.c_str(), 0, 0));
  ASSERT_EQ(whole.GetSize(), bytes.size());
  EXPECT_EQ(std::memcmp(whole.GetData(), bytes.data(), bytes.size()), 0);

  Buffer part;
  ASSERT_TRUE(part.LoadFromFile(path.c_str(), 1000, 0));
  ASSERT_EQ(part.GetSize(), bytes.size() - 1000);
  EXPECT_EQ(std::memcmp(part.GetData(), bytes.data() + 1000, part.GetSize()), 0);

  Buffer slice;
  ASSERT_TRUE(slice.LoadFromFile(path.c_str(), 7, 100));
  ASSERT_EQ(slice.GetSize(), 100u);
  EXPECT_EQ(std::memcmp(slice.GetData(), bytes.data() + 7, 100), 0);
  std::remove(path.c_str());
}

TEST(BufferTest, LoadEdgeCases) {
  const std::string emptyPath = TempPath("empty.bin");
  const std::string shortPath = TempPath("short.bin");
  WriteFile(emptyPath, {});
  WriteFile(shortPath, {'a', 'b', 'c', 'd', 'e'});
  struct Case {
    const char* label;
    const std::string* path;
    uint32_t offset;
    uint32_t count;
    bool ok;
    const char* contents;
  };
  const Case cases[] = {
      {"empty file, rest", &emptyPath, 0, 0, false, ""},
      {"explicit count past the end", &shortPath, 0, 100, true, "abcde"},
      {"explicit count from an offset", &shortPath, 3, 100, true, "de"},
      {"rest from offset at the end", &shortPath, 5, 0, false, ""},
      {"rest from offset past the end", &shortPath, 6, 0, false, ""},
      {"rest from a far offset", &shortPath, 0xFFFFFFF0u, 0, false, ""},
      {"explicit count, nothing there", &shortPath, 9, 4, true, ""},
  };
  // Each case starts from "previous", so every refused load is seen to leave the buffer empty
  // rather than keep the old contents. An explicit count past the end is cut to what the file
  // holds. A count of 0 (meaning the rest) from an offset at or past the end fails. An explicit
  // count with nothing there succeeds with no bytes.
  for (const auto& c : cases) {
    Buffer buffer = Make("previous");
    EXPECT_EQ(buffer.LoadFromFile(c.path->c_str(), c.offset, c.count), c.ok) << c.label;
    EXPECT_EQ(Contents(buffer), c.contents) << c.label;
  }
  Buffer buffer;
  EXPECT_FALSE(buffer.LoadFromFile(nullptr, 0, 0));
  EXPECT_FALSE(buffer.LoadFromFile(TempPath("missing.bin").c_str(), 0, 0));
  EXPECT_FALSE(buffer.LoadFromStream(nullptr, 0, 0));
  EXPECT_FALSE(buffer.SaveToFile(nullptr));
  // A path inside a directory that does not exist cannot be opened, so the save fails.
  EXPECT_FALSE(buffer.SaveToFile((TempPath("no_such_dir") + "/file.bin").c_str()));
  std::remove(emptyPath.c_str());
  std::remove(shortPath.c_str());
}

TEST(BufferTest, XorWithKey) {
  const uint8_t key[] = {0x01, 0x02, 0x04};
  struct Case {
    uint32_t position;
    uint32_t count;
    uint32_t keyOffset;
    std::vector<uint8_t> result;
  };
  const Case cases[] = {
      {0, 100, 0, {0x01, 0x02, 0x04, 0x01, 0x02}},
      {1, 3, 0, {0x00, 0x01, 0x02, 0x04, 0x00}},
      {0, 5, 2, {0x04, 0x01, 0x02, 0x04, 0x01}},
      {3, 5, 0xFFFFFFFFu, {0x00, 0x00, 0x00, 0x01, 0x02}},  // 0xFFFFFFFF mod 3 == 0
      {5, 5, 0, {0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  // Each byte in the range is XORed with the key, starting at key[keyOffset mod 3] and cycling.
  // The count is cut at the buffer's end. With keyOffset 2 the run is 0x04, 0x01, 0x02, and so on.
  // Position 5 equals the size, so nothing changes, yet the call reports success.
  for (const auto& c : cases) {
    Buffer buffer;
    // The literal holds five zero bytes, so the result equals the key stream itself.
    ASSERT_TRUE(buffer.AppendBytes(5, "\0\0\0\0\0"));
    EXPECT_TRUE(buffer.XorWithKey(3, key, c.position, c.count, c.keyOffset)) << c.position;
    EXPECT_EQ(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + 5), c.result) << c.position;
    // XOR twice restores the bytes.
    buffer.XorWithKey(3, key, c.position, c.count, c.keyOffset);
    EXPECT_EQ(Contents(buffer), std::string(5, '\0'));
  }
}

TEST(BufferTest, XorWithKeyRefusesBadArguments) {
  const uint8_t key[] = {0xFF};
  Buffer buffer = Make("abc");
  // Refused cases: key length 0, a null key, a position past the size of 3, and the largest
  // position. None of them touch the bytes.
  EXPECT_FALSE(buffer.XorWithKey(0, key, 0, 3, 0));
  EXPECT_FALSE(buffer.XorWithKey(1, nullptr, 0, 3, 0));
  EXPECT_FALSE(buffer.XorWithKey(1, key, 4, 3, 0));
  EXPECT_FALSE(buffer.XorWithKey(1, key, 0xFFFFFFFFu, 3, 0));
  EXPECT_EQ(Contents(buffer), "abc");
  EXPECT_FALSE(Buffer().XorWithKey(0, key, 0, 3, 0));
}

TEST(BufferTest, OversizedGrowthFailsWithoutWrapping) {
  WarningCapture capture;
  Buffer buffer = Make("abcdef");
  // Each request would need more than 32 bits once combined with the current size of 6 or a high
  // position. Each call must fail with one warning instead of wrapping to a small size.
  EXPECT_FALSE(buffer.AppendBytes(0xFFFFFFFFu, nullptr));
  EXPECT_FALSE(buffer.InsertBytes(0xFFFFFFFDu, "x", 1));
  EXPECT_FALSE(buffer.InsertSpace(0xFFFFFFFFu, 0));
  EXPECT_FALSE(buffer.WriteBytesAt(16, "0123456789abcdef", 0xFFFFFFF8u));
  EXPECT_EQ(Contents(buffer), "abcdef");
  EXPECT_EQ(buffer.GetCapacity(), 6u);
  ASSERT_EQ(gWarnings.size(), 4u);
  // The first request, 6 + 0xFFFFFFFF = 4294967301, is reported at its full 64-bit value.
  EXPECT_EQ(gWarnings[0], "0:Not enough memory to allocate buffer (4294967301 bytes requested)");
}

TEST(BufferTest, RefusedAllocationLeavesTheBufferAsItWas) {
  WarningCapture capture;
  Buffer buffer = Make("abc");
  // Each FailNextAllocations(1) refuses one allocation. The later call with 0 clears any count
  // still pending, so later tests allocate normally.
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(buffer.Reserve(100));
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(buffer.AppendBytes(2, "de"));
  Memory::FailNextAllocations(0);
  EXPECT_EQ(Contents(buffer), "abc");
  EXPECT_EQ(buffer.GetCapacity(), 3u);
  ASSERT_EQ(gWarnings.size(), 2u);
  EXPECT_EQ(gWarnings[0], "0:Not enough memory to allocate buffer (100 bytes requested)");
  EXPECT_EQ(gWarnings[1], "0:Not enough memory to allocate buffer (5 bytes requested)");
}

TEST(BufferTest, LoadThatCannotReserveFails) {
  const std::string path = TempPath("reserve.bin");
  WriteFile(path, std::vector<uint8_t>(64, 'q'));
  WarningCapture capture;
  Buffer buffer;
  Memory::FailNextAllocations(1);
  // With its single storage allocation refused, the load fails and leaves size 0; the same file
  // then loads once allocation works again.
  EXPECT_FALSE(buffer.LoadFromFile(path.c_str(), 0, 0));
  Memory::FailNextAllocations(0);
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_TRUE(buffer.LoadFromFile(path.c_str(), 0, 0));
  EXPECT_EQ(Contents(buffer), std::string(64, 'q'));
  std::remove(path.c_str());
}

TEST(CommandBufferTest, BehavesAsABufferWithAReadPosition) {
  const uint32_t bytes = Memory::GetAllocatedBytes();
  {
    CommandBuffer commands;
    EXPECT_EQ(commands.GetReadPosition(), 0u);
    EXPECT_EQ(commands.GetSize(), 0u);
    // Four bytes are appended, then one is inserted at the front; capacity 5 shows CommandBuffer
    // grows exactly as Buffer does.
    ASSERT_TRUE(commands.AppendBytes(4, "\x01\x02\x03\xFF"));
    commands.SetReadPosition(2);
    ASSERT_TRUE(commands.InsertBytes(1, "\x09", 0));
    EXPECT_EQ(commands.GetReadPosition(), 2u);  // buffer operations leave it alone
    EXPECT_EQ(commands.GetCapacity(), 5u);
    // Copy-constructs through the subclass and deletes through a Buffer pointer; the
    // allocated-bytes check after the scope catches any storage not freed on that path.
    Buffer* base = new CommandBuffer(commands);
    EXPECT_EQ(base->GetSize(), 5u);
    delete base;  // released through the base's virtual destructor
  }
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

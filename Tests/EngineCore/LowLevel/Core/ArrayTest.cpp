/*
 * Tests the Array container's growth, block allocation, copying, element lifetime and failure
 * handling against the Memory module's counters. SetUp sends error lines to gErrors and records
 * the allocation count. TearDown checks that all blocks were freed and all Tracked objects
 * destroyed. Memory::FailNextAllocations makes the next allocations fail so tests can check that a
 * refused block leaves the array untouched.
 */
#include "LowLevel/Core/Array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {
namespace {

// Counts live objects so that every construction is matched by a destruction,
// and is not bitwise movable (holds a std::string whose buffer may point into
// the object), so it exercises the move-construction path.
struct Tracked {
  // Raised by every constructor and lowered by the destructor, so it counts live objects.
  static int live;
  std::string text;
  Tracked() : text("empty") { ++live; }
  explicit Tracked(const std::string& t) : text(t) { ++live; }
  Tracked(const Tracked& o) : text(o.text) { ++live; }
  Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
  // Assignment touches no count, since no object is created.
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
};
int Tracked::live = 0;

// Copies the elements into a std::vector so gtest can compare them and print them.
std::vector<uint32_t> Values(const Array<uint32_t>& a) { return std::vector<uint32_t>(a.begin(), a.end()); }

// Captures error lines of the log.
std::vector<std::string> gErrors;
// Ignores the level argument and keeps only the text.
void CaptureError(int, const char* text) { gErrors.push_back(text); }

class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gErrors.clear();
    Log::SetErrorCallback(CaptureError);
    blocksBefore_ = Memory::GetAllocationCount();
    Tracked::live = 0;
  }
  // Clears any failure count still pending, so no refused allocation spills into the next test.
  void TearDown() override {
    Memory::FailNextAllocations(0);
    Log::SetErrorCallback(nullptr);
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore_);
  }
  uint32_t blocksBefore_ = 0;
};

// Capacity doubles from 4 up to 2048 and then grows by 1024. The 3073rd Add finds 3072 full, so
// the list ends at 4096.
TEST_F(ArrayTest, AddGrowsByDoublingThenInStepsOf1024) {
  Array<uint32_t> a;
  EXPECT_EQ(a.GetCapacity(), 0u);
  EXPECT_EQ(a.GetData(), nullptr);
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 3073; ++i) {
    ASSERT_EQ(a.Add(i), i);
    if (capacities.empty() || capacities.back() != a.GetCapacity()) capacities.push_back(a.GetCapacity());
  }
  const std::vector<uint32_t> expected = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4096};
  EXPECT_EQ(capacities, expected);
  for (uint32_t i = 0; i < a.GetCount(); ++i) ASSERT_EQ(a[i], i);
}

// One Add makes one block of 4 elements: 32 bytes plus the header that stores the capacity.
TEST_F(ArrayTest, BlockIsOneCountedAllocationChargedWithHeader) {
  const uint32_t bytesBefore = Memory::GetAllocatedBytes();
  Array<uint64_t> a;
  a.Add(1);
  EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore_ + 1);
  EXPECT_EQ(Memory::GetAllocatedBytes() - bytesBefore, 4 * sizeof(uint64_t) + Memory::kCountHeaderSize);
  // The header in front of the data holds the capacity.
  EXPECT_EQ(Memory::GetArrayCount(a.GetData()), 4u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.GetData()) % alignof(std::max_align_t), 0u);
}

// Grow adds exactly what it is given: 4 + 10 = 14.
TEST_F(ArrayTest, GrowWithExtraAddsExactly) {
  Array<uint32_t> a;
  a.Add(7);
  ASSERT_EQ(a.GetCapacity(), 4u);
  EXPECT_TRUE(a.Grow(10));
  EXPECT_EQ(a.GetCapacity(), 14u);
  EXPECT_EQ(a.GetCount(), 1u);
  EXPECT_EQ(a[0], 7u);
}

// With 5 of 8 slots used, FreeExtra shrinks the block to 5 and returns the new capacity.
TEST_F(ArrayTest, FreeExtraShrinksReleasesOrKeeps) {
  Array<uint32_t> a;
  for (uint32_t i = 0; i < 5; ++i) a.Add(i);
  ASSERT_EQ(a.GetCapacity(), 8u);
  EXPECT_EQ(a.FreeExtra(), 5u);
  EXPECT_EQ(a.GetCapacity(), 5u);
  EXPECT_EQ(Values(a), (std::vector<uint32_t>{0, 1, 2, 3, 4}));

  // Full: nothing changes, not even the block.
  const uint32_t* data = a.GetData();
  EXPECT_EQ(a.FreeExtra(), 5u);
  EXPECT_EQ(a.GetData(), data);

  // Empty: the block goes.
  a.RemoveAll(false, true);
  // The RemoveAll arguments used here leave the block and its capacity in place.
  EXPECT_EQ(a.GetCapacity(), 5u);
  EXPECT_EQ(a.FreeExtra(), 0u);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetCapacity(), 0u);
  EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore_);
}

// A range is removed only if it fits inside the count. {4, 2} ends at 6 of 5, and 1 + 0xFFFFFFFF
// wraps, so both leave the array unchanged.
TEST_F(ArrayTest, RemoveAtTable) {
  struct Case {
    uint32_t index, n;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {0, 1, {1, 2, 3, 4}},        {2, 2, {0, 1, 4}},      {4, 1, {0, 1, 2, 3}},
      {4, 2, {0, 1, 2, 3, 4}},     // count - 1, 2: past the end, nothing happens
      {5, 1, {0, 1, 2, 3, 4}},     {0, 5, {}},              {0, 0, {0, 1, 2, 3, 4}},
      {1, 0xFFFFFFFFu, {0, 1, 2, 3, 4}},  // index + n wraps 32 bits
  };
  for (const Case& c : cases) {
    Array<uint32_t> a;
    for (uint32_t i = 0; i < 5; ++i) a.Add(i);
    a.RemoveAt(c.index, c.n);
    EXPECT_EQ(Values(a), c.expected) << "RemoveAt(" << c.index << ", " << c.n << ")";
  }
}

// Index equal to the count appends, and a larger index fails. InsertEmptyAt gives 0 here.
TEST_F(ArrayTest, InsertAtShiftsAndAppendsAtCount) {
  Array<uint32_t> a;
  EXPECT_TRUE(a.InsertAt(0, 10));  // at count: an append
  EXPECT_TRUE(a.InsertAt(0, 5));
  EXPECT_TRUE(a.InsertAt(2, 20));
  EXPECT_TRUE(a.InsertAt(1, 7));
  EXPECT_TRUE(a.InsertEmptyAt(0));
  EXPECT_EQ(Values(a), (std::vector<uint32_t>{0, 5, 7, 10, 20}));
  EXPECT_FALSE(a.InsertAt(6, 1));  // beyond count
  EXPECT_FALSE(a.InsertEmptyAt(100));
  EXPECT_EQ(a.GetCount(), 5u);
}

// Growth for Append is twice the count plus the source count: 2 × 5 + 3 = 13.
TEST_F(ArrayTest, AppendGrowsToTwiceCountPlusSourceFirst) {
  Array<uint32_t> a, b;
  for (uint32_t i = 0; i < 5; ++i) a.Add(i);
  for (uint32_t i = 0; i < 3; ++i) b.Add(100 + i);
  ASSERT_EQ(a.GetCapacity(), 8u);
  EXPECT_EQ(a.Append(b), 5u);
  EXPECT_EQ(a.GetCapacity(), 13u);
  EXPECT_EQ(Values(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 100, 101, 102}));
}

// Appending to itself doubles the contents; copying from itself changes nothing and returns the
// count.
TEST_F(ArrayTest, AppendAndCopyOfItself) {
  Array<uint32_t> a;
  for (uint32_t i = 0; i < 3; ++i) a.Add(i);
  EXPECT_EQ(a.Append(a), 3u);
  EXPECT_EQ(Values(a), (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(a.Copy(a), 6u);
  EXPECT_EQ(Values(a), (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
}

TEST_F(ArrayTest, CopyReplacesContents) {
  Array<Tracked> a, b;
  a.Add(Tracked("old"));
  EXPECT_EQ(a.Copy(b), 0u);
  EXPECT_EQ(a.GetCount(), 0u);
  for (const char* t : {"x", "y", "z", "w", "v"}) b.Add(Tracked(t));
  EXPECT_EQ(a.Copy(b), 5u);
  ASSERT_EQ(a.GetCount(), 5u);
  EXPECT_EQ(a[4].text, "v");
  // Ten live objects: five in a and five in b.
  EXPECT_EQ(Tracked::live, 10);
  Array<Tracked> c(a);
  EXPECT_EQ(c.GetCount(), 5u);
  Array<Tracked> d(std::move(c));
  // The moved-from array is left empty.
  EXPECT_EQ(c.GetCount(), 0u);
  EXPECT_EQ(d[0].text, "x");
}

// 20 adds plus 1 insert, minus 2 removed, gives 19. SetAt at 99 is out of range and ignored.
TEST_F(ArrayTest, NonBitwiseElementsSurviveGrowthInsertAndRemove) {
  Array<Tracked> a;
  for (int i = 0; i < 20; ++i) a.Add(Tracked("item" + std::to_string(i)));
  a.InsertAt(3, Tracked("inserted"));
  a.RemoveAt(0, 2);
  a.SetAt(0, Tracked("set"));
  a.SetAt(99, Tracked("ignored"));
  ASSERT_EQ(a.GetCount(), 19u);
  EXPECT_EQ(a[0].text, "set");
  EXPECT_EQ(a[1].text, "inserted");
  EXPECT_EQ(a[18].text, "item19");
  EXPECT_EQ(Tracked::live, 19);
  a.RemoveAll();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(a.GetData(), nullptr);
}

// Adding or inserting one of the array's own elements while the storage
// moves must copy the element before the old block goes.
TEST_F(ArrayTest, AddOrInsertOwnElementWhileStorageMoves) {
  Array<Tracked> a;
  for (int i = 0; i < 4; ++i) a.Add(Tracked("e" + std::to_string(i)));
  ASSERT_EQ(a.GetCount(), a.GetCapacity());
  // The array is full, so this Add moves the storage while a[1] still points into the old block.
  a.Add(a[1]);
  EXPECT_EQ(a[4].text, "e1");
  // No reallocation here, but shifting right moves the source element itself.
  a.InsertAt(0, a[3]);  // shifts the source by one
  EXPECT_EQ(a[0].text, "e3");
  EXPECT_EQ(a[4].text, "e3");
  while (a.GetCount() < a.GetCapacity()) a.Add(Tracked("fill"));
  // The array is full again and the source is the last element, so the storage moves as well.
  a.InsertAt(2, a[a.GetCount() - 1]);
  EXPECT_EQ(a[2].text, "fill");
}

TEST_F(ArrayTest, AddEmptyConstructsOnRequestAndMatchesStepwiseCapacity) {
  Array<Tracked> a;
  // Returns the first new index. With true, each slot is default-constructed, giving "empty".
  EXPECT_EQ(a.AddEmpty(3, true), 0u);
  EXPECT_EQ(a.GetCapacity(), 4u);
  EXPECT_EQ(a[2].text, "empty");
  EXPECT_EQ(a.AddEmpty(0, true), 3u);

  // Same capacity as Add one at a time would reach, from any start.
  for (uint32_t start : {0u, 3u, 14u, 1000u, 1025u}) {
    for (uint32_t n : {1u, 2u, 100u, 2000u}) {
      Array<uint32_t> stepwise, once;
      if (start) {
        stepwise.Grow(start);
        once.Grow(start);
      }
      for (uint32_t i = 0; i < n; ++i) stepwise.Add(i);
      EXPECT_EQ(once.AddEmpty(n, false), 0u);
      EXPECT_EQ(once.GetCapacity(), stepwise.GetCapacity()) << "start " << start << " n " << n;
      EXPECT_EQ(once.GetCount(), n);
    }
  }
}

TEST_F(ArrayTest, RefusedAllocationKeepsTheArray) {
  Array<Tracked> a;
  for (int i = 0; i < 4; ++i) a.Add(Tracked("k" + std::to_string(i)));
  const Tracked* data = a.GetData();

  // Each call refuses the next allocation; every growing operation must then fail and leave data,
  // count and capacity as they were.
  Memory::FailNextAllocations(1);
  EXPECT_EQ(a.Add(Tracked("no")), Array<Tracked>::kInvalidIndex);
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(a.Grow(0));
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(a.InsertAt(0, Tracked("no")));
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(a.InsertEmptyAt(0));
  Memory::FailNextAllocations(1);
  EXPECT_EQ(a.AddEmpty(2, true), Array<Tracked>::kInvalidIndex);
  Array<Tracked> other(a);
  Memory::FailNextAllocations(1);
  EXPECT_EQ(a.Append(other), Array<Tracked>::kInvalidIndex);
  other.Add(Tracked("five"));
  Memory::FailNextAllocations(1);
  EXPECT_EQ(a.Copy(other), Array<Tracked>::kInvalidIndex);

  EXPECT_EQ(a.GetData(), data);
  EXPECT_EQ(a.GetCount(), 4u);
  EXPECT_EQ(a.GetCapacity(), 4u);
  EXPECT_EQ(a[3].text, "k3");

  // Count 3 in capacity 4: FreeExtra needs a new block, and when it is refused it returns 0 and
  // keeps the old one.
  a.RemoveAt(3);
  Memory::FailNextAllocations(1);
  EXPECT_EQ(a.FreeExtra(), 0u);
  EXPECT_EQ(a.GetCapacity(), 4u);
  EXPECT_EQ(a.GetCount(), 3u);
  EXPECT_TRUE(gErrors.empty());  // a refused block is the caller's to report
}

TEST_F(ArrayTest, ImpossibleSizesFailWithErrorInsteadOfWrapping) {
  struct Big {
    char bytes[1 << 20];
  };
  Array<Big> a;
  // 4096 × 1 MiB plus the header overflows 32 bits, so Grow logs one error and keeps capacity 0.
  EXPECT_FALSE(a.Grow(4096));  // 4 GiB + header does not fit 32 bits
  EXPECT_EQ(a.GetCapacity(), 0u);
  ASSERT_EQ(gErrors.size(), 1u);
  EXPECT_EQ(gErrors[0].rfind("Not enough memory to allocate array", 0), 0u) << gErrors[0];

  EXPECT_EQ(a.AddEmpty(0xFFFFFFFFu, false), Array<Big>::kInvalidIndex);
  EXPECT_EQ(gErrors.size(), 2u);

  Array<uint8_t> bytes;
  bytes.AddEmpty(10, false);
  // 10 + (0xFFFFFFFF − 5) wraps past 32 bits. This call and the next each log one error, making
  // four in all.
  EXPECT_EQ(bytes.AddEmpty(0xFFFFFFFFu - 5, false), Array<uint8_t>::kInvalidIndex);  // count wraps
  EXPECT_FALSE(bytes.Grow(0xFFFFFFFFu));
  EXPECT_EQ(bytes.GetCount(), 10u);
  EXPECT_EQ(gErrors.size(), 4u);
  EXPECT_EQ(a.GetData(), nullptr);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia

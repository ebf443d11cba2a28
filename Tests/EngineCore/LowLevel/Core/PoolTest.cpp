/*
 * Tests the fixed-capacity Pool. It allocates one block at construction and constructs every item
 * up front; Take hands items out and GiveBack returns them without destroying or rebuilding them.
 * Used items form a list walked from GetFirstUsed through GetNextUsed, newest first, and freed
 * items are handed out again last-in first-out. The fixture counts PoolItem constructions and
 * destructions and engine allocations. TearDown checks that each pool destroyed all its items and
 * freed its block, and clears any forced allocation failure still pending.
 */
#include "LowLevel/Core/Pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Mirovia {
namespace EngineCore {
namespace {

// The static counters persist across tests, so SetUp resets them. The default text lets a test see
// whether a reused item was reset.
struct PoolItem {
  static int constructed;
  static int destroyed;
  std::string text = "fresh";
  PoolItem() { ++constructed; }
  ~PoolItem() { ++destroyed; }
};
int PoolItem::constructed = 0;
int PoolItem::destroyed = 0;

// Returns the used items in list order, from GetFirstUsed until GetNextUsed yields null.
template <typename T, MemoryCategory C>
std::vector<T*> UsedList(const Pool<T, C>& pool) {
  std::vector<T*> items;
  for (T* item = pool.GetFirstUsed(); item; item = pool.GetNextUsed(item)) items.push_back(item);
  return items;
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PoolItem::constructed = PoolItem::destroyed = 0;
    blocksBefore_ = Memory::GetAllocationCount();
  }
  void TearDown() override {
    // Clears a failure count that a test set but did not use, so it cannot reach the next test.
    Memory::FailNextAllocations(0);
    EXPECT_EQ(PoolItem::constructed, PoolItem::destroyed);
    EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore_);
  }
  uint32_t blocksBefore_ = 0;
};

TEST_F(PoolTest, ItemsAreBuiltOnceAndHandedOutInBlockOrder) {
  // Constructing the pool builds all four items at once inside a single allocation.
  Pool<PoolItem> pool(4);
  EXPECT_EQ(PoolItem::constructed, 4);
  EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore_ + 1);
  std::vector<PoolItem*> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(pool.Take());
  // Ascending addresses show that Take walks the block from its start.
  for (int i = 1; i < 4; ++i) EXPECT_GT(taken[i], taken[i - 1]);
  EXPECT_EQ(pool.Take(), nullptr);
  EXPECT_TRUE(pool.IsFull());
  EXPECT_EQ(pool.GetUsedCount(), 4u);
  EXPECT_EQ(PoolItem::constructed, 4);
  // The used list runs from the last taken to the first.
  EXPECT_EQ(UsedList(pool), (std::vector<PoolItem*>{taken[3], taken[2], taken[1], taken[0]}));
}

TEST_F(PoolTest, GivenBackItemIsNextOutInTheStateItWasLeft) {
  Pool<PoolItem> pool(3);
  PoolItem* a = pool.Take();
  PoolItem* b = pool.Take();
  PoolItem* c = pool.Take();
  b->text = "left like this";
  EXPECT_TRUE(pool.GiveBack(b));
  EXPECT_EQ(pool.GetUsedCount(), 2u);
  EXPECT_EQ(pool.GetFreeCount(), 1u);
  EXPECT_EQ(UsedList(pool), (std::vector<PoolItem*>{c, a}));
  PoolItem* again = pool.Take();
  EXPECT_EQ(again, b);
  EXPECT_EQ(again->text, "left like this");
  // Neither GiveBack nor Take destroyed the item, which is why its text survived.
  EXPECT_EQ(PoolItem::destroyed, 0);
}

// The indices refer to the order of taking; since the used list runs newest first, index 4 is its
// head and index 0 its tail.
TEST_F(PoolTest, UsedListSurvivesGivingBackHeadMiddleAndTail) {
  struct Case {
    std::vector<int> giveBack;  // indices into the taken order
    std::vector<int> usedAfter;
  };
  const Case cases[] = {
      {{4}, {3, 2, 1, 0}},  // head of the used list
      {{0}, {4, 3, 2, 1}},  // tail
      {{2}, {4, 3, 1, 0}},  // middle
      {{4, 0, 2}, {3, 1}},
      {{0, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    Pool<int> pool(5);
    std::vector<int*> taken;
    for (int i = 0; i < 5; ++i) taken.push_back(pool.Take());
    for (int i : c.giveBack) EXPECT_TRUE(pool.GiveBack(taken[i]));
    std::vector<int*> expected;
    for (int i : c.usedAfter) expected.push_back(taken[i]);
    EXPECT_EQ(UsedList(pool), expected);
    EXPECT_EQ(pool.GetUsedCount(), c.usedAfter.size());
    // The free list hands back the last given back first, then the rest.
    if (!c.giveBack.empty()) {
      // The free list is last-in first-out, so the item given back last comes out first.
      EXPECT_EQ(pool.Take(), taken[c.giveBack.back()]);
    }
  }
}

TEST_F(PoolTest, ForeignFreeOrMisalignedAddressesAreRefused) {
  Pool<uint64_t> pool(2);
  uint64_t outside = 0;
  uint64_t* item = pool.Take();
  EXPECT_TRUE(pool.Contains(item));
  EXPECT_FALSE(pool.Contains(&outside));
  EXPECT_FALSE(pool.GiveBack(&outside));
  EXPECT_FALSE(pool.GiveBack(nullptr));
  // Inside the block but not an item: the node's link field.
  EXPECT_FALSE(pool.GiveBack(reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(item) - sizeof(void*))));
  EXPECT_TRUE(pool.GiveBack(item));
  // A second GiveBack of the same item is refused, and the used count stays at 0.
  EXPECT_FALSE(pool.GiveBack(item));  // already free
  EXPECT_EQ(pool.GetUsedCount(), 0u);
  // After the refusals, both items can still be taken exactly once.
  EXPECT_EQ(pool.Take(), item);
  EXPECT_NE(pool.Take(), nullptr);
  EXPECT_EQ(pool.Take(), nullptr);
}

TEST_F(PoolTest, RefusedOrImpossibleBlockGivesAnEmptyPool) {
  // The next allocation fails, so the constructor gets no block, ends with capacity 0 and
  // constructs no items.
  Memory::FailNextAllocations(1);
  Pool<PoolItem> refused(8);
  EXPECT_EQ(refused.GetCapacity(), 0u);
  EXPECT_EQ(refused.Take(), nullptr);
  EXPECT_EQ(PoolItem::constructed, 0);

  struct Big {
    // Each Big is 1 << 20 = 1,048,576 bytes, so 5000 of them would need 5,242,880,000 bytes, more
    // than 4,294,967,295.
    char bytes[1 << 20];
  };
  // Muting keeps whatever the oversized request logs out of the test output.
  Log::MuteAll();
  Pool<Big> tooLarge(5000);  // 5000 MiB does not fit a 32-bit block size
  Log::UnmuteAll();
  EXPECT_EQ(tooLarge.GetCapacity(), 0u);
  EXPECT_EQ(tooLarge.Take(), nullptr);
  EXPECT_FALSE(tooLarge.Contains(nullptr));

  // A zero-capacity pool has nothing to hand out, and TearDown's allocation check covers it as
  // well.
  Pool<int> none(0);
  EXPECT_EQ(none.Take(), nullptr);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia

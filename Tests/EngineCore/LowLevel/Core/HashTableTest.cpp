/*
 * Tests the engine's hash table family. The base HashTable keeps entries in insertion order. The
 * integer, 64-bit, 128-bit and pointer tables keep keys sorted. In every table, values sit in a
 * second array paired with the keys by index. Random runs drive a table and a std::map with the
 * same adds and removes, then require the same entries in the same order. Other tests check
 * uint128 ordering, storage kept or freed by RemoveAll, Copy, and that a refused allocation leaves
 * the key and value arrays the same length.
 */
#include "LowLevel/Core/HashTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "LowLevel/Core/IntegerHashTable.h"
#include "LowLevel/Core/IntegerHashTable128.h"
#include "LowLevel/Core/IntegerHashTable64.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/PointerHashTable.h"

using namespace Mirovia::EngineCore;

namespace {

// Reads keys by index from 0 to GetCount()-1, so the vector shows the table's stored order for
// comparison with an expected sequence.
template <typename Table, typename Key>
std::vector<Key> KeysOf(const Table& table) {
  std::vector<Key> keys;
  for (uint32_t i = 0; i < table.GetCount(); ++i) keys.push_back(table.GetKeyAt(i));
  return keys;
}

// Drives a table and std::map with the same random adds and removes, then
// checks that the table holds exactly the map's entries, in the map's order.
template <typename Table, typename Key, typename MakeKey>
void CheckAgainstStdMap(Table& table, MakeKey makeKey, uint32_t operations, uint32_t seed) {
  // A fixed seed makes every run produce the same keys, values and choice of operations, so any
  // failure reproduces exactly.
  std::mt19937 rng(seed);
  std::map<Key, int> oracle;
  for (uint32_t step = 0; step < operations; ++step) {
    const Key key = makeKey(rng);
    const int value = static_cast<int>(rng());
    // About one step in four removes and the rest add. Add must return true only for a new key,
    // like emplace's second. A repeated key keeps its first value in both containers.
    if (rng() % 4 == 0) {
      EXPECT_EQ(table.Remove(key), oracle.erase(key) == 1);
    } else {
      EXPECT_EQ(table.Add(key, value), oracle.emplace(key, value).second);
    }
  }
  // ASSERT stops the test on a count mismatch, because the indexed loop below would otherwise read
  // past the table's entries.
  ASSERT_EQ(table.GetCount(), oracle.size());
  uint32_t i = 0;
  for (const auto& entry : oracle) {
    // std::map iterates in ascending key order, so index i must hold the i-th smallest key. This
    // holds only for the sorted tables passed in.
    EXPECT_TRUE(table.GetKeyAt(i) == entry.first) << "index " << i;
    EXPECT_EQ(table.GetValueAt(i), entry.second) << "index " << i;
    // Preset to an index no entry has, so a SearchIndex that returns true without writing the
    // index fails the next check.
    uint32_t index = 0xFFFFFFFFu;
    EXPECT_TRUE(table.SearchIndex(entry.first, index));
    EXPECT_EQ(index, i);
    ++i;
  }
}

// Lets a test give the key array spare room so that only the value array
// needs to grow on the next insertion.
template <typename V>
struct IntegerTableProbe : IntegerHashTable<V> {
  // Reaches the protected keys_ array through the derived type and grows only that array. The next
  // Add then finds room for its key and has to allocate only for its value.
  void ReserveKeys(uint32_t extra) { this->keys_.Grow(extra); }
};

}  // namespace

// Adding 5, 1, 3 and reading back 5, 1, 3 shows the base table does not sort. A repeated Add
// returns false and leaves the first value, 10.
TEST(HashTableTest, BaseKeepsInsertionOrder) {
  HashTable<uint32_t, int> table;
  for (uint32_t key : {5u, 1u, 3u}) EXPECT_TRUE(table.Add(key, static_cast<int>(key) * 10));
  EXPECT_FALSE(table.Add(1, 99));
  EXPECT_EQ((KeysOf<decltype(table), uint32_t>(table)), (std::vector<uint32_t>{5, 1, 3}));
  uint32_t index = 0;
  ASSERT_TRUE(table.SearchIndex(1, index));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(table.GetValueAt(index), 10);  // the old value stayed
  EXPECT_FALSE(table.SearchIndex(4, index));
  EXPECT_EQ(table.Find(4), nullptr);
  // Removing the first entry shifts the rest down: key 1 moves to index 0 and key 3 to index 1.
  EXPECT_TRUE(table.Remove(5));
  EXPECT_FALSE(table.Remove(5));
  EXPECT_EQ((KeysOf<decltype(table), uint32_t>(table)), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(*table.Find(3), 30);
}

// IntegerHashTable orders by key value whatever the insertion order. Keys 0 and 0xFFFFFFFF land at
// opposite ends, so comparison is unsigned over the full 32-bit range.
TEST(HashTableTest, IntegerTableKeepsKeysSorted) {
  IntegerHashTable<int> table;
  for (uint32_t key : {5u, 1u, 3u}) EXPECT_TRUE(table.Add(key, static_cast<int>(key)));
  EXPECT_EQ((KeysOf<decltype(table), uint32_t>(table)), (std::vector<uint32_t>{1, 3, 5}));
  EXPECT_TRUE(table.Add(7, 7));
  EXPECT_TRUE(table.Add(0, 0));
  EXPECT_TRUE(table.Add(4, 4));
  EXPECT_TRUE(table.Add(0xFFFFFFFFu, -1));
  EXPECT_EQ((KeysOf<decltype(table), uint32_t>(table)), (std::vector<uint32_t>{0, 1, 3, 4, 5, 7, 0xFFFFFFFFu}));
  for (uint32_t i = 0; i < table.GetCount(); ++i) EXPECT_EQ(static_cast<uint32_t>(table.GetValueAt(i)), table.GetKeyAt(i));
  EXPECT_FALSE(table.Add(3, 33));
  // AddEmpty also refuses an existing key, and neither refused call changes the stored value 3.
  EXPECT_FALSE(table.AddEmpty(3));
  EXPECT_EQ(*table.Find(3), 3);
}

TEST(HashTableTest, RemovingFromTheMiddleKeepsEntriesPaired) {
  IntegerHashTable<int> table;
  // Keys are 0, 2, ..., 16 and each value is key * 50. Every check below tests that relation, so a
  // value left beside the wrong key shows up.
  for (uint32_t key = 0; key < 9; ++key) table.Add(key * 2, static_cast<int>(key) * 100);
  EXPECT_TRUE(table.Remove(8));
  // RemoveAt(0) drops key 0 after Remove(8), leaving seven entries that must stay paired with
  // their values.
  table.RemoveAt(0);
  // An index equal to the count is one past the last entry and must leave the table unchanged.
  table.RemoveAt(table.GetCount());  // past the end: nothing
  EXPECT_EQ((KeysOf<decltype(table), uint32_t>(table)), (std::vector<uint32_t>{2, 4, 6, 10, 12, 14, 16}));
  for (uint32_t i = 0; i < table.GetCount(); ++i) {
    EXPECT_EQ(table.GetValueAt(i), static_cast<int>(table.GetKeyAt(i)) * 50);
    uint32_t index = 0;
    EXPECT_TRUE(table.SearchIndex(table.GetKeyAt(i), index));
    EXPECT_EQ(index, i);
  }
  // Key 8 goes back between 6 and 10, so in 2, 4, 6, 8, ... it takes index 3.
  EXPECT_TRUE(table.Add(8, 400));
  uint32_t index = 0;
  ASSERT_TRUE(table.SearchIndex(8, index));
  EXPECT_EQ(index, 3u);
}

TEST(HashTableTest, SortedTablesMatchStdMap) {
  IntegerHashTable<int> table32;
  // Keys below 500 over 3000 steps repeat often, which exercises repeated adds and removes of
  // present keys. The full-range keys of the next table rarely repeat.
  CheckAgainstStdMap<decltype(table32), uint32_t>(table32, [](std::mt19937& r) { return r() % 500; }, 3000, 1);
  IntegerHashTable<int> wide32;
  CheckAgainstStdMap<decltype(wide32), uint32_t>(wide32, [](std::mt19937& r) { return static_cast<uint32_t>(r()); },
                                                 2000, 2);
  IntegerHashTable64<int> table64;
  // The top two bits come from r() % 4 and the low bits stay below 300. Keys therefore differ in
  // both 32-bit halves, which tests comparison across that boundary.
  CheckAgainstStdMap<decltype(table64), uint64_t>(
      table64, [](std::mt19937& r) { return (uint64_t{r() % 4} << 62) | (r() % 300); }, 3000, 3);
}

TEST(HashTableTest, Table64OrdersUnsigned) {
  IntegerHashTable64<int> table;
  // Keys with the top bit set, such as 0x8000000000000000, must sort after all smaller values. A
  // signed comparison would put them first.
  const uint64_t keys[] = {0xFFFFFFFFFFFFFFFFull, 0x100000000ull, 1, 0x8000000000000000ull, 0xFFFFFFFFull};
  for (uint64_t key : keys) EXPECT_TRUE(table.AddEmpty(key));
  EXPECT_EQ((KeysOf<decltype(table), uint64_t>(table)),
            (std::vector<uint64_t>{1, 0xFFFFFFFFull, 0x100000000ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}));
}

TEST(HashTableTest, Uint128Order) {
  struct Case {
    uint128 a;
    uint128 b;
    bool less;
  };
  // Each pair differs first in a higher word than the one before. This shows words[3] is the most
  // significant word and words[0] the least, whatever the lower words hold.
  const Case cases[] = {
      {{{1, 0, 0, 0}}, {{2, 0, 0, 0}}, true},               // only word 0 differs
      {{{0xFFFFFFFF, 0, 0, 0}}, {{0, 1, 0, 0}}, true},     // word 1 outranks word 0
      {{{0xFFFFFFFF, 0xFFFFFFFF, 0, 0}}, {{0, 0, 1, 0}}, true},
      {{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0}}, {{0, 0, 0, 1}}, true},  // word 3 decides first
      {{{0, 0, 0, 2}}, {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1}}, false},
      {{{5, 6, 7, 8}}, {{5, 6, 7, 8}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a < c.b, c.less);
    // b < a must hold exactly when a is neither less nor equal. Equal values are less in neither
    // direction.
    EXPECT_EQ(c.b < c.a, !c.less && !(c.a == c.b));
  }
  // The first argument fills words 0 and 1 (1 and 2), and the second fills words 2 and 3 (3 and
  // 4). So FromHalves takes the low half first.
  const uint128 halves = uint128::FromHalves(0x0000000200000001ull, 0x0000000400000003ull);
  EXPECT_EQ(halves.words[0], 1u);
  EXPECT_EQ(halves.words[3], 4u);
}

TEST(HashTableTest, Table128MatchesStdMapAndFindsInsertionPlaces) {
  using Key = std::pair<uint64_t, uint64_t>;  // (high, low): std::map orders it numerically
  IntegerHashTable128<int> table;
  std::mt19937 rng(4);
  std::map<Key, int> oracle;
  for (uint32_t step = 0; step < 2000; ++step) {
    // The high half takes values 0 to 2. The low half varies above and below bit 32, so keys
    // differ across every word boundary.
    const Key key{rng() % 3, (uint64_t{rng() % 3} << 40) | (rng() % 50)};
    // FromHalves takes the low half first, so the pair's (high, low) order in std::map matches the
    // table's numeric order.
    const uint128 wide = uint128::FromHalves(key.second, key.first);
    const int value = static_cast<int>(rng());
    if (rng() % 4 == 0) {
      EXPECT_EQ(table.Remove(wide), oracle.erase(key) == 1);
    } else {
      EXPECT_EQ(table.Add(wide, value), oracle.emplace(key, value).second);
    }
  }
  ASSERT_EQ(table.GetCount(), oracle.size());
  uint32_t i = 0;
  for (const auto& entry : oracle) {
    EXPECT_EQ(table.GetKeyAt(i).GetHigh(), entry.first.first);
    EXPECT_EQ(table.GetKeyAt(i).GetLow(), entry.first.second);
    EXPECT_EQ(table.GetValueAt(i), entry.second);
    ++i;
  }

  IntegerHashTable128<int> small;
  const uint128 low = uint128::FromHalves(10, 0);
  const uint128 mid = uint128::FromHalves(0, 1);
  const uint128 high = uint128::FromHalves(0, 2);
  small.Add(high, 3);
  small.Add(low, 1);
  uint32_t index = 99;
  // low is 10 and high is 2 * 2^64, at indices 0 and 1. A key already present makes
  // SearchInsertionIndex return false.
  EXPECT_FALSE(small.SearchInsertionIndex(low, index));
  // mid is 2^64, which falls between the two keys and takes the larger key's index, 1.
  EXPECT_TRUE(small.SearchInsertionIndex(mid, index));
  EXPECT_EQ(index, 1u);  // between the two: the larger one's index
  // 3 * 2^64 is above every key and takes index 2, which equals the count. The key 9 below is
  // under 10 and takes index 0.
  EXPECT_TRUE(small.SearchInsertionIndex(uint128::FromHalves(0, 3), index));
  EXPECT_EQ(index, 2u);
  EXPECT_TRUE(small.SearchInsertionIndex(uint128::FromHalves(9, 0), index));
  EXPECT_EQ(index, 0u);
}

TEST(HashTableTest, PointerTableOrdersByAddress) {
  // A static array gives 64 addresses that rise with the slot index, so sorted address order
  // equals slot order. The shuffle makes the insertion order random.
  static int slots[64];
  std::vector<const void*> addresses;
  for (auto& slot : slots) addresses.push_back(&slot);
  std::shuffle(addresses.begin(), addresses.end(), std::mt19937(5));
  PointerHashTable<int> table;
  for (const void* address : addresses) {
    // Pointer subtraction gives the slot's index as its value, so after sorting, index i must hold
    // value i.
    EXPECT_TRUE(table.Add(address, static_cast<int>(static_cast<const int*>(address) - slots)));
  }
  EXPECT_FALSE(table.Add(&slots[3], -1));
  ASSERT_EQ(table.GetCount(), 64u);
  for (uint32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(table.GetKeyAt(i), &slots[i]);
    EXPECT_EQ(table.GetValueAt(i), static_cast<int>(i));
  }
  EXPECT_TRUE(table.Remove(&slots[10]));
  EXPECT_EQ(table.Find(&slots[10]), nullptr);
  EXPECT_EQ(*table.Find(&slots[11]), 11);
  // Index 1000 is far past the 63 entries, so RemoveAt leaves the count at 63.
  table.RemoveAt(1000);
  EXPECT_EQ(table.GetCount(), 63u);
  EXPECT_TRUE(table.AddEmpty(&slots[10]));
  EXPECT_EQ(*table.Find(&slots[10]), 0);
}

TEST(HashTableTest, RemoveAllKeepsOrReleasesStorage) {
  IntegerHashTable<int> table;
  // Ten entries grow both arrays to a capacity of 16. RemoveAll(false) keeps that capacity, and
  // RemoveAll(true) frees it and leaves a null key buffer.
  for (uint32_t key = 0; key < 10; ++key) table.Add(key, 0x5555);
  table.RemoveAll(false);
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_EQ(table.GetKeys().GetCapacity(), 16u);
  EXPECT_EQ(table.GetValues().GetCapacity(), 16u);
  // A plain value slot reused after AddEmpty reads as zero, not as what it held.
  EXPECT_TRUE(table.AddEmpty(42));
  EXPECT_EQ(table.GetValueAt(0), 0);
  table.RemoveAll(true);
  EXPECT_EQ(table.GetKeys().GetCapacity(), 0u);
  EXPECT_EQ(table.GetValues().GetCapacity(), 0u);
  EXPECT_EQ(table.GetKeys().GetData(), nullptr);
}

TEST(HashTableTest, CopyReplacesTheEntries) {
  IntegerHashTable<int> source;
  for (uint32_t key : {9u, 2u, 7u}) source.Add(key, static_cast<int>(key) + 1);
  IntegerHashTable<int> target;
  // target holds key 100 before the copy, and afterwards shows only source's keys, so Copy
  // replaces the entries and does not merge them.
  target.Add(100, 1);
  EXPECT_TRUE(target.Copy(source));
  EXPECT_EQ((KeysOf<decltype(target), uint32_t>(target)), (std::vector<uint32_t>{2, 7, 9}));
  EXPECT_EQ(target.GetValueAt(2), 10);
  // Copying a table onto itself returns true and keeps its three entries.
  EXPECT_TRUE(target.Copy(target));
  EXPECT_EQ(target.GetCount(), 3u);
  // The copy constructor yields the same sorted keys, and a later Add still inserts in key order.
  IntegerHashTable<int> copied(source);
  EXPECT_EQ((KeysOf<decltype(copied), uint32_t>(copied)), (std::vector<uint32_t>{2, 7, 9}));
  EXPECT_TRUE(copied.Add(5, 6));  // still sorted after the copy
  EXPECT_EQ((KeysOf<decltype(copied), uint32_t>(copied)), (std::vector<uint32_t>{2, 5, 7, 9}));
  // Copying an empty temporary succeeds and empties the target.
  EXPECT_TRUE(target.Copy(IntegerHashTable<int>()));
  EXPECT_EQ(target.GetCount(), 0u);
}

TEST(HashTableTest, RefusedGrowthAddsToNeitherArray) {
  IntegerTableProbe<int> table;
  table.Add(1, 1);
  table.Add(2, 2);
  table.Add(3, 3);
  table.Add(4, 4);  // both arrays full at capacity 4
  // Each FailNextAllocations(1) makes exactly one later allocation fail. Here that allocation is
  // the key array's growth past capacity 4.
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(table.Add(0, 0));  // the key array cannot grow
  // The key array now has room, so only the value array allocates. Its failure must take back the
  // key that was already inserted.
  table.ReserveKeys(10);
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(table.Add(0, 0));  // the value array cannot grow: the key is taken back
  Memory::FailNextAllocations(1);
  // AddEmpty goes through the same growth path and fails the same way.
  EXPECT_FALSE(table.AddEmpty(5));
  Memory::FailNextAllocations(0);
  // Both arrays still hold four entries and the keys are unchanged. With failures off, the same
  // Add then succeeds.
  EXPECT_EQ(table.GetKeys().GetCount(), 4u);
  EXPECT_EQ(table.GetValues().GetCount(), 4u);
  EXPECT_EQ((KeysOf<decltype(table), uint32_t>(table)), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(table.Add(0, 0));

  IntegerHashTable<int> empty;
  Memory::FailNextAllocations(1);
  // A failed Copy into an empty table must still leave the key and value arrays the same length.
  EXPECT_FALSE(empty.Copy(table));
  Memory::FailNextAllocations(0);
  EXPECT_EQ(empty.GetKeys().GetCount(), empty.GetValues().GetCount());
}

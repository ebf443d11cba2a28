/*
 * Tests a table keyed by engine strings that keeps its entries sorted by key length and then by
 * unsigned bytes, so positions given to GetKeyAt and GetValueAt follow that order. A random run of
 * adds and removes is checked against a std::map using the same ordering, which also verifies
 * SearchIndex and SearchInsertionIndex at every position. Other cases cover refused duplicates,
 * removal by key and by position, copying, and releasing every block held by string values.
 */
#include "LowLevel/Core/StringHashTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "LowLevel/Core/Memory.h"

using Mirovia::EngineCore::String;
using Mirovia::EngineCore::StringHashTable;

namespace {

// Reads the keys in index order, so comparing this list checks the order the table keeps.
std::vector<std::string> KeysOf(const StringHashTable<int>& table) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < table.GetCount(); ++i) keys.emplace_back(table.GetKeyAt(i).GetBuffer());
  return keys;
}

// The key order: shorter first, equal lengths by unsigned bytes.
struct LengthThenBytes {
  // Gives the std::map oracle the table's ordering; memcmp compares unsigned bytes, so a byte 0xFF
  // sorts after 'b' as it does in the table.
  bool operator()(const std::string& a, const std::string& b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
  }
};

}  // namespace

TEST(StringHashTableTest, OrdersByLengthThenBytes) {
  StringHashTable<int> table;
  const char* names[] = {"aaa", "zz", "ac", "ab", "b", "\xFF", "a", "abc", ""};
  int value = 0;
  for (const char* name : names) EXPECT_TRUE(table.Add(String(name), value++)) << name;
  // Worked order: the empty key (length 0), then "a" < "b" < 0xFF by byte value, then "ab" < "ac"
  // < "zz", then "aaa" < "abc".
  EXPECT_EQ(KeysOf(table), (std::vector<std::string>{"", "a", "b", "\xFF", "ab", "ac", "zz", "aaa", "abc"}));
  EXPECT_FALSE(table.Add(String("zz"), 100));
  EXPECT_EQ(*table.Find(String("zz")), 1);  // the old value stays
  EXPECT_FALSE(table.AddEmpty(String("")));
}

TEST(StringHashTableTest, MatchesAnOrderedMapAndFindsEveryKey) {
  std::mt19937 rng(8);
  StringHashTable<int> table;
  std::map<std::string, int, LengthThenBytes> oracle;
  for (uint32_t step = 0; step < 3000; ++step) {
    std::string name;
    const uint32_t length = 1 + rng() % 6;
    for (uint32_t i = 0; i < length; ++i) name += static_cast<char>("abcz\x80\xFE"[rng() % 6]);
    const int value = static_cast<int>(rng());
    if (rng() % 4 == 0) {
      EXPECT_EQ(table.Remove(String(name.c_str())), oracle.erase(name) == 1);
    } else {
      // Add must succeed exactly when the key is new to the map, which keeps both containers in
      // step.
      EXPECT_EQ(table.Add(String(name.c_str()), value), oracle.emplace(name, value).second);
    }
  }
  ASSERT_EQ(table.GetCount(), oracle.size());
  uint32_t i = 0;
  for (const auto& entry : oracle) {
    const String key(entry.first.c_str());
    EXPECT_EQ(std::string(table.GetKeyAt(i).GetBuffer()), entry.first);
    EXPECT_EQ(table.GetValueAt(i), entry.second);
    uint32_t index = 0xFFFFFFFFu;
    EXPECT_TRUE(table.SearchIndex(key, index)) << entry.first;
    EXPECT_EQ(index, i);
    uint32_t insertion = 0;
    // A key already present has no insertion index, so SearchInsertionIndex returns false for it.
    EXPECT_FALSE(table.SearchInsertionIndex(key, insertion));
    ++i;
  }
  // None of these can have been generated: 'q' is outside the alphabet, the long keys exceed six
  // bytes, and the empty key was never added.
  for (const char* missing : {"q", "abcabca", "zzzzzz", ""}) {
    uint32_t index = 0;
    EXPECT_FALSE(table.SearchIndex(String(missing), index)) << missing;
  }
}

TEST(StringHashTableTest, InsertionIndex) {
  StringHashTable<int> table;
  uint32_t index = 99;
  EXPECT_TRUE(table.SearchInsertionIndex(String("x"), index));
  EXPECT_EQ(index, 0u);
  for (const char* name : {"bb", "dd", "ff", "hh"}) table.Add(String(name), 0);
  struct Case {
    const char* key;
    bool insertable;
    uint32_t index = 0;
  };
  // Indexes follow the length-first order: "z" is shorter than every key and goes first, "aaa" is
  // longer and goes last at 4, and "cc" falls between "bb" and "dd" at 1.
  const Case cases[] = {
      {"cc", true, 1}, {"ee", true, 2}, {"aa", true, 0}, {"zz", true, 4}, {"z", true, 0},
      {"aaa", true, 4}, {"dd", false, 0}, {"hh", false, 0}, {"bb", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t found = 0;
    EXPECT_EQ(table.SearchInsertionIndex(String(c.key), found), c.insertable) << c.key;
    if (c.insertable) {
      EXPECT_EQ(found, c.index) << c.key;
    }
  }
}

TEST(StringHashTableTest, RemoveInTheMiddleAndCopy) {
  StringHashTable<int> table;
  const char* names[] = {"onInit", "onEnterFrame", "onLoop", "onTouch", "onJoypad", "idle"};
  for (int i = 0; i < 6; ++i) table.Add(String(names[i]), i);
  // By length: "idle" (4), the six-letter "onInit" and "onLoop" by bytes, then "onTouch" (7),
  // "onJoypad" (8) and "onEnterFrame" (12).
  EXPECT_EQ(KeysOf(table), (std::vector<std::string>{"idle", "onInit", "onLoop", "onTouch", "onJoypad", "onEnterFrame"}));
  EXPECT_TRUE(table.Remove(String("onTouch")));
  EXPECT_FALSE(table.Remove(String("onTouch")));
  table.RemoveAt(1);
  EXPECT_EQ(KeysOf(table), (std::vector<std::string>{"idle", "onLoop", "onJoypad", "onEnterFrame"}));
  // Each value must still be the index its key had in names, so values moved together with their
  // keys on every removal.
  for (uint32_t i = 0; i < table.GetCount(); ++i) {
    int expected = -1;
    for (int n = 0; n < 6; ++n) {
      if (table.GetKeyAt(i) == String(names[n])) expected = n;
    }
    EXPECT_EQ(table.GetValueAt(i), expected);
  }

  StringHashTable<int> copy;
  copy.Add(String("stale"), 0);
  EXPECT_TRUE(copy.Copy(table));
  EXPECT_EQ(KeysOf(copy), KeysOf(table));
  table.RemoveAll(true);
  EXPECT_EQ(copy.GetCount(), 4u);  // the copy owns its own strings
  EXPECT_EQ(*copy.Find(String("onJoypad")), 4);
  // Inserting into the copy-constructed table puts "onInit" back at index 1, as the ordering
  // requires.
  StringHashTable<int> constructed(copy);
  EXPECT_TRUE(constructed.Add(String("onInit"), 0));
  EXPECT_EQ(KeysOf(constructed), (std::vector<std::string>{"idle", "onInit", "onLoop", "onJoypad", "onEnterFrame"}));
}

TEST(StringHashTableTest, StringValuesAndRelease) {
  // The string manager creates its pools on first use; let that happen first.
  {
    String shortText("empty");
    String longText("Resources/Models/warm.msh");
  }
  const uint32_t blocks = Mirovia::EngineCore::Memory::GetAllocationCount();
  {
    StringHashTable<String> table;
    EXPECT_TRUE(table.AddEmpty(String("empty")));
    EXPECT_TRUE(table.Add(String("path"), String("Resources/Models/hero.msh")));
    uint32_t index = 0;
    ASSERT_TRUE(table.SearchIndex(String("empty"), index));
    EXPECT_EQ(table.GetValueAt(index).GetLength(), 0u);
    // GetValueAt returns a writable reference, so this assignment changes the value that Find
    // returns afterwards.
    table.GetValueAt(index) = "filled";
    EXPECT_EQ(std::string(table.Find(String("empty"))->GetBuffer()), "filled");
    EXPECT_EQ(std::string(table.Find(String("path"))->GetBuffer()), "Resources/Models/hero.msh");
  }
  // Destroying the table must release every block its keys and values took.
  EXPECT_EQ(Mirovia::EngineCore::Memory::GetAllocationCount(), blocks);
}

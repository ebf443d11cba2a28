#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/SortedKeySearch.h"

namespace Mirovia {
namespace EngineCore {

// A map kept as two parallel arrays: entry i is (keys[i], values[i]) and a key
// occurs at most once. This base keeps insertion order and searches linearly;
// the derived kinds keep their keys sorted and search by halving. Callers read
// entries directly by index (GetCount, GetKeyAt, GetValueAt).
template <typename K, typename V, MemoryCategory kCategory = kMemoryGeneral>
class HashTable {
 public:
  HashTable() = default;
  HashTable(const HashTable& other) { HashTable::Copy(other); }
  HashTable& operator=(const HashTable& other) {
    Copy(other);
    return *this;
  }
  virtual ~HashTable() = default;

  // False (the old value stays) when the key is present, or when storage runs out.
  virtual bool Add(const K& key, const V& value) {
    uint32_t index = 0;
    if (SearchIndex(key, index)) return false;
    return InsertEntry(keys_.GetCount(), key, &value);
  }

  // As Add with a default-constructed value (zero for plain types), for the
  // caller to fill in through the entry's index.
  virtual bool AddEmpty(const K& key) {
    uint32_t index = 0;
    if (SearchIndex(key, index)) return false;
    return InsertEntry(keys_.GetCount(), key, nullptr);
  }

  // Later entries move down, so a sorted table stays sorted.
  virtual bool Remove(const K& key) {
    uint32_t index = 0;
    if (!SearchIndex(key, index)) return false;
    RemoveAt(index);
    return true;
  }

  // An index at or past the count changes nothing.
  virtual void RemoveAt(uint32_t index) {
    if (index >= keys_.GetCount()) return;
    keys_.RemoveAt(index, 1);
    values_.RemoveAt(index, 1);
  }

  // freeMemory false keeps the storage for reuse.
  virtual void RemoveAll(bool freeMemory) {
    keys_.RemoveAll(freeMemory, true);
    values_.RemoveAll(freeMemory, true);
  }

  // Becomes a copy of other, in other's order. When storage runs out the
  // table is left empty and the result is false.
  virtual bool Copy(const HashTable& other) {
    if (&other == this) return true;
    if (keys_.Copy(other.keys_) == Array<K, kCategory>::kInvalidIndex ||
        values_.Copy(other.values_) == Array<V, kCategory>::kInvalidIndex) {
      RemoveAll(false);
      return false;
    }
    return true;
  }

  virtual bool SearchIndex(const K& key, uint32_t& index) const {
    const uint32_t count = keys_.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
      if (keys_[i] == key) {
        index = i;
        return true;
      }
    }
    return false;
  }

  uint32_t GetCount() const { return keys_.GetCount(); }
  // Indices must be below GetCount.
  const K& GetKeyAt(uint32_t index) const { return keys_[index]; }
  V& GetValueAt(uint32_t index) { return values_[index]; }
  const V& GetValueAt(uint32_t index) const { return values_[index]; }
  const Array<K, kCategory>& GetKeys() const { return keys_; }
  const Array<V, kCategory>& GetValues() const { return values_; }

  // The value of key, or null when absent.
  V* Find(const K& key) {
    uint32_t index = 0;
    return SearchIndex(key, index) ? &values_[index] : nullptr;
  }
  const V* Find(const K& key) const {
    uint32_t index = 0;
    return SearchIndex(key, index) ? &values_[index] : nullptr;
  }

 protected:
  // Puts key and a copy of *value (a default value for null) at index in both
  // arrays, or neither: the arrays never differ in count.
  bool InsertEntry(uint32_t index, const K& key, const V* value) {
    if (!keys_.InsertAt(index, key)) return false;
    const bool stored = value ? values_.InsertAt(index, *value) : values_.InsertEmptyAt(index);
    if (!stored) {
      keys_.RemoveAt(index, 1);
      return false;
    }
    return true;
  }

  // The sorted kinds order and match their keys with < and ==.
  bool SortedSearchIndex(const K& key, uint32_t& index) const {
    return SortedKeySearch::Find(keys_, keys_.GetCount(), key, index, Less, Equal);
  }
  bool SortedInsertionIndex(const K& key, uint32_t& index) const {
    return SortedKeySearch::InsertionIndex(keys_, keys_.GetCount(), key, index, Less, Equal);
  }
  bool SortedAdd(const K& key, const V* value) {
    uint32_t index = 0;
    return SortedInsertionIndex(key, index) && InsertEntry(index, key, value);
  }

  Array<K, kCategory> keys_;
  Array<V, kCategory> values_;

 private:
  static bool Less(const K& a, const K& b) { return a < b; }
  static bool Equal(const K& a, const K& b) { return a == b; }
};

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/SortedKeySearch.h"

namespace Mirovia {
namespace EngineCore {

// A map keyed by addresses (or pointer-sized identifiers), kept in ascending
// address order and found by halving. Not a HashTable: no virtual interface
// beyond destruction.
template <typename V, MemoryCategory kCategory = kMemoryGeneral>
class PointerHashTable {
 public:
  PointerHashTable() = default;
  PointerHashTable(const PointerHashTable& other) = default;
  PointerHashTable& operator=(const PointerHashTable& other) = default;
  virtual ~PointerHashTable() = default;

  // False when the address is present or storage runs out; otherwise the
  // entry goes to its sorted place.
  bool Add(const void* key, const V& value) { return Insert(key, &value); }
  // As Add with a default-constructed value (zero for plain types).
  bool AddEmpty(const void* key) { return Insert(key, nullptr); }

  bool SearchIndex(const void* key, uint32_t& index) const {
    return SortedKeySearch::Find(keys_, keys_.GetCount(), key, index, Less, Equal);
  }

  bool Remove(const void* key) {
    uint32_t index = 0;
    if (!SearchIndex(key, index)) return false;
    RemoveAt(index);
    return true;
  }
  // An index at or past the count changes nothing.
  void RemoveAt(uint32_t index) {
    if (index >= keys_.GetCount()) return;
    keys_.RemoveAt(index, 1);
    values_.RemoveAt(index, 1);
  }
  void RemoveAll(bool freeMemory) {
    keys_.RemoveAll(freeMemory, true);
    values_.RemoveAll(freeMemory, true);
  }

  uint32_t GetCount() const { return keys_.GetCount(); }
  // Indices must be below GetCount.
  const void* GetKeyAt(uint32_t index) const { return keys_[index]; }
  V& GetValueAt(uint32_t index) { return values_[index]; }
  const V& GetValueAt(uint32_t index) const { return values_[index]; }

  V* Find(const void* key) {
    uint32_t index = 0;
    return SearchIndex(key, index) ? &values_[index] : nullptr;
  }
  const V* Find(const void* key) const {
    uint32_t index = 0;
    return SearchIndex(key, index) ? &values_[index] : nullptr;
  }

 private:
  // Addresses of unrelated objects are ordered as integers.
  static bool Less(const void* a, const void* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  }
  static bool Equal(const void* a, const void* b) { return a == b; }

  bool Insert(const void* key, const V* value) {
    uint32_t index = 0;
    if (!SortedKeySearch::InsertionIndex(keys_, keys_.GetCount(), key, index, Less, Equal)) return false;
    if (!keys_.InsertAt(index, key)) return false;
    const bool stored = value ? values_.InsertAt(index, *value) : values_.InsertEmptyAt(index);
    if (!stored) {
      keys_.RemoveAt(index, 1);
      return false;
    }
    return true;
  }

  Array<const void*, kCategory> keys_;
  Array<V, kCategory> values_;
};

}  // namespace EngineCore
}  // namespace Mirovia

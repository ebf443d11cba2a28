#pragma once

#include <cstdint>

#include "LowLevel/Core/HashTable.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// HashTable over engine strings kept in String order (shorter first, equal
// lengths by unsigned bytes) and found by halving. Most comparisons of unequal
// names cost one length test.
template <typename V, MemoryCategory kCategory = kMemoryGeneral>
class StringHashTable : public HashTable<String, V, kCategory> {
 public:
  StringHashTable() = default;
  StringHashTable(const StringHashTable& other) = default;
  StringHashTable& operator=(const StringHashTable& other) = default;
  ~StringHashTable() override = default;

  bool Add(const String& key, const V& value) override { return this->SortedAdd(key, &value); }
  bool AddEmpty(const String& key) override { return this->SortedAdd(key, nullptr); }
  bool SearchIndex(const String& key, uint32_t& index) const override {
    return this->SortedSearchIndex(key, index);
  }

  // False when the key is present; otherwise true and the index at which it
  // would be inserted.
  bool SearchInsertionIndex(const String& key, uint32_t& index) const {
    return this->SortedInsertionIndex(key, index);
  }
};

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include <cstdint>

#include "LowLevel/Core/HashTable.h"

namespace Mirovia {
namespace EngineCore {

// HashTable over unsigned 32-bit keys kept in ascending order and found by
// halving. Keys that arrive in ascending order append without a search.
template <typename V, MemoryCategory kCategory = kMemoryGeneral>
class IntegerHashTable : public HashTable<uint32_t, V, kCategory> {
 public:
  IntegerHashTable() = default;
  IntegerHashTable(const IntegerHashTable& other) = default;
  IntegerHashTable& operator=(const IntegerHashTable& other) = default;
  ~IntegerHashTable() override = default;

  bool Add(const uint32_t& key, const V& value) override { return this->SortedAdd(key, &value); }
  bool AddEmpty(const uint32_t& key) override { return this->SortedAdd(key, nullptr); }
  bool SearchIndex(const uint32_t& key, uint32_t& index) const override {
    return this->SortedSearchIndex(key, index);
  }
};

}  // namespace EngineCore
}  // namespace Mirovia

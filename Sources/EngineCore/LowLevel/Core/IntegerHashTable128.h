#pragma once

#include <cstdint>

#include "LowLevel/Core/HashTable.h"
#include "LowLevel/Core/UInt128.h"

namespace Mirovia {
namespace EngineCore {

// HashTable over 128-bit keys kept in ascending numeric order and found by
// halving.
template <typename V, MemoryCategory kCategory = kMemoryGeneral>
class IntegerHashTable128 : public HashTable<uint128, V, kCategory> {
 public:
  IntegerHashTable128() = default;
  IntegerHashTable128(const IntegerHashTable128& other) = default;
  IntegerHashTable128& operator=(const IntegerHashTable128& other) = default;
  ~IntegerHashTable128() override = default;

  bool Add(const uint128& key, const V& value) override { return this->SortedAdd(key, &value); }
  bool AddEmpty(const uint128& key) override { return this->SortedAdd(key, nullptr); }
  bool SearchIndex(const uint128& key, uint32_t& index) const override {
    return this->SortedSearchIndex(key, index);
  }

  // False when the key is present; otherwise true and the index at which it
  // would be inserted.
  bool SearchInsertionIndex(const uint128& key, uint32_t& index) const {
    return this->SortedInsertionIndex(key, index);
  }
};

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include <cstdint>

#include "LowLevel/Core/HashTable.h"

namespace Mirovia {
namespace EngineCore {

// HashTable over unsigned 64-bit keys kept in ascending order and found by
// halving. Keys that arrive in ascending order append without a search.
template <typename V, MemoryCategory kCategory = kMemoryGeneral>
class IntegerHashTable64 : public HashTable<uint64_t, V, kCategory> {
 public:
  IntegerHashTable64() = default;
  IntegerHashTable64(const IntegerHashTable64& other) = default;
  IntegerHashTable64& operator=(const IntegerHashTable64& other) = default;
  ~IntegerHashTable64() override = default;

  bool Add(const uint64_t& key, const V& value) override { return this->SortedAdd(key, &value); }
  bool AddEmpty(const uint64_t& key) override { return this->SortedAdd(key, nullptr); }
  bool SearchIndex(const uint64_t& key, uint32_t& index) const override {
    return this->SortedSearchIndex(key, index);
  }
};

}  // namespace EngineCore
}  // namespace Mirovia

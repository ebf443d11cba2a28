#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// Halving searches over a key array kept in ascending order, shared by the
// sorted tables. `less(a, b)` orders keys; `equal(a, b)` matches them.
class SortedKeySearch {
 public:
  // True and the key's index when present.
  template <typename Keys, typename Key, typename Less, typename Equal>
  static bool Find(const Keys& keys, uint32_t count, const Key& key, uint32_t& index, Less less, Equal equal) {
    if (count == 0) return false;
    const uint32_t lo = Narrow(keys, count, key, less);
    if (!equal(keys[lo], key)) return false;
    index = lo;
    return true;
  }

  // False when the key is present; otherwise true and the index at which it
  // goes to keep the order. Keys outside the current range need no search,
  // so ascending insertions append at once.
  template <typename Keys, typename Key, typename Less, typename Equal>
  static bool InsertionIndex(const Keys& keys, uint32_t count, const Key& key, uint32_t& index, Less less,
                             Equal equal) {
    if (count == 0) {
      index = 0;
      return true;
    }
    uint32_t lo;
    if (less(key, keys[0])) {
      lo = 0;
    } else if (less(keys[count - 1], key)) {
      lo = count - 1;
    } else {
      lo = Narrow(keys, count, key, less);
    }
    if (equal(keys[lo], key)) return false;
    index = less(keys[lo], key) ? lo + 1 : lo;
    return true;
  }

 private:
  // The last index whose key is not greater than key (0 when all are).
  template <typename Keys, typename Key, typename Less>
  static uint32_t Narrow(const Keys& keys, uint32_t count, const Key& key, Less less) {
    uint32_t lo = 0;
    uint32_t hi = count;
    while (hi != lo + 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (less(key, keys[mid])) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    return lo;
  }
};

}  // namespace EngineCore
}  // namespace Mirovia

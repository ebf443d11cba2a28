#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

// Element types that may be relocated with memcpy although they are not
// trivially copyable (no member points into the object itself) specialise
// this to std::true_type; relocation then skips their move constructors.
template <typename T>
struct BitwiseMovable : std::is_trivially_copyable<T> {};

// Growable array charged to one memory category. The storage block starts
// with a count header holding the capacity; data points right after it.
template <typename T, MemoryCategory kCategory = kMemoryGeneral>
class Array {
  static_assert(alignof(T) <= Memory::kCountHeaderSize, "element alignment exceeds the block header padding");

 public:
  static constexpr uint32_t kInvalidIndex = 0xFFFFFFFFu;

  Array() = default;
  Array(const Array& other) { Copy(other); }
  Array(Array&& other) noexcept : data_(other.data_), count_(other.count_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
  }
  Array& operator=(const Array& other) {
    Copy(other);
    return *this;
  }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      RemoveAll(true, true);
      std::swap(data_, other.data_);
      std::swap(count_, other.count_);
      std::swap(capacity_, other.capacity_);
    }
    return *this;
  }
  ~Array() { RemoveAll(true, true); }

  uint32_t GetCount() const { return count_; }
  uint32_t GetCapacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }
  T* GetData() { return data_; }
  const T* GetData() const { return data_; }

  // Unchecked, as for a plain C array; GetAt is the checked form.
  T& operator[](uint32_t index) { return data_[index]; }
  const T& operator[](uint32_t index) const { return data_[index]; }
  T* GetAt(uint32_t index) { return index < count_ ? &data_[index] : nullptr; }
  const T* GetAt(uint32_t index) const { return index < count_ ? &data_[index] : nullptr; }

  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }

  // Capacity + extra, or the next step of the growth policy when extra is 0.
  bool Grow(uint32_t extra) {
    uint64_t newCapacity;
    if (extra != 0) {
      newCapacity = uint64_t(capacity_) + extra;
    } else {
      newCapacity = NextCapacity(capacity_);
    }
    return Reallocate(newCapacity);
  }

  // Shrinks the storage to count elements; 0 when a needed block was refused.
  uint32_t FreeExtra() {
    if (count_ == 0) {
      ReleaseBlock();
      return 0;
    }
    if (count_ == capacity_) return capacity_;
    if (!Reallocate(count_)) return 0;
    return capacity_;
  }

  uint32_t Add(const T& item) {
    if (count_ == capacity_) {
      if (Contains(&item)) {
        // Growing moves the storage the item lives in.
        T copy(item);
        return Add(copy);
      }
      if (!Grow(0)) return kInvalidIndex;
    }
    new (&data_[count_]) T(item);
    return count_++;
  }

  uint32_t Add(T&& item) {
    if (count_ == capacity_) {
      if (Contains(&item)) {
        T moved(std::move(item));
        return Add(std::move(moved));
      }
      if (!Grow(0)) return kInvalidIndex;
    }
    new (&data_[count_]) T(std::move(item));
    return count_++;
  }

  // Appends n elements. The storage is grown once, to the capacity that
  // growing one step at a time would reach; when that is refused nothing is
  // added.
  uint32_t AddEmpty(uint32_t n, bool construct) {
    if (n == 0) return count_;
    const uint64_t needed = uint64_t(count_) + n;
    if (needed > capacity_) {
      uint64_t target = CapacityFor(capacity_, needed);
      if (!FitsBlock(target)) target = needed;
      if (!Reallocate(target)) return kInvalidIndex;
    }
    const uint32_t first = count_;
    if (construct) {
      for (uint32_t i = 0; i < n; ++i) new (&data_[first + i]) T();
    }
    count_ += n;
    return first;
  }

  bool InsertAt(uint32_t index, const T& item) {
    if (index > count_) return false;
    if (Contains(&item)) {
      // Shifting or growing would move the source under our feet.
      T copy(item);
      return InsertAt(index, std::move(copy));
    }
    if (!OpenSlot(index)) return false;
    new (&data_[index]) T(item);
    ++count_;
    return true;
  }

  bool InsertAt(uint32_t index, T&& item) {
    if (index > count_) return false;
    if (Contains(&item)) {
      T moved(std::move(item));
      return InsertAt(index, std::move(moved));
    }
    if (!OpenSlot(index)) return false;
    new (&data_[index]) T(std::move(item));
    ++count_;
    return true;
  }

  bool InsertEmptyAt(uint32_t index) {
    if (index > count_) return false;
    if (!OpenSlot(index)) return false;
    new (&data_[index]) T();
    ++count_;
    return true;
  }

  // Ignored for an index past the end.
  void SetAt(uint32_t index, const T& item) {
    if (index < count_) data_[index] = item;
  }

  // Nothing happens unless all n elements from index exist.
  void RemoveAt(uint32_t index, uint32_t n = 1) {
    if (n == 0 || uint64_t(index) + n > count_) return;
    for (uint32_t i = index; i < index + n; ++i) data_[i].~T();
    Relocate(data_ + index, data_ + index + n, count_ - index - n);
    count_ -= n;
  }

  void RemoveAll(bool freeMemory = true, bool destroyElements = true) {
    if (destroyElements) {
      for (uint32_t i = 0; i < count_; ++i) data_[i].~T();
    }
    count_ = 0;
    if (freeMemory) FreeExtra();
  }

  // Becomes a copy of other; the new count, or kInvalidIndex (array
  // unchanged) when the storage cannot be had.
  uint32_t Copy(const Array& other) {
    if (&other == this) return count_;
    if (capacity_ < other.count_ && !Grow(other.count_ - capacity_)) return kInvalidIndex;
    RemoveAll(false, true);
    for (uint32_t i = 0; i < other.count_; ++i) new (&data_[i]) T(other.data_[i]);
    count_ = other.count_;
    return count_;
  }

  // Appends copies of other's elements; the index of the first, or
  // kInvalidIndex (array unchanged) when the storage cannot be had.
  uint32_t Append(const Array& other) {
    const uint32_t first = count_;
    const uint32_t n = other.count_;  // other may be this array
    const uint64_t wanted = uint64_t(n) + 2 * uint64_t(count_);
    if (capacity_ < wanted) {
      // The generous size first; the exact one when that cannot be a block.
      const uint64_t target = FitsBlock(wanted) ? wanted : uint64_t(count_) + n;
      if (target > capacity_ && !Reallocate(target)) return kInvalidIndex;
    }
    for (uint32_t i = 0; i < n; ++i) new (&data_[count_ + i]) T(other.data_[i]);
    count_ += n;
    return first;
  }

 private:
  static uint64_t NextCapacity(uint64_t capacity) {
    if (capacity == 0) return 4;
    if (capacity < 1024) return capacity * 2;
    return capacity + 1024;
  }

  // The capacity that repeated single steps of growth from capacity reach
  // to hold needed elements.
  static uint64_t CapacityFor(uint64_t capacity, uint64_t needed) {
    while (capacity < needed && capacity < 1024) capacity = NextCapacity(capacity);
    if (capacity < needed) capacity += (needed - capacity + 1023) / 1024 * 1024;
    return capacity;
  }

  static bool FitsBlock(uint64_t capacity) {
    uint32_t bytes = 0;
    return capacity <= UINT32_MAX && Memory::ComputeBlockSize(capacity, sizeof(T), Memory::kCountHeaderSize, bytes);
  }

  static void LogTooLarge(uint64_t capacity) {
    Log::ErrorF(kLogNone, "Not enough memory to allocate array (%llu elements of %u bytes requested)",
                static_cast<unsigned long long>(capacity), static_cast<unsigned>(sizeof(T)));
  }

  static uint32_t BlockSize(uint32_t capacity) {
    return static_cast<uint32_t>(uint64_t(capacity) * sizeof(T) + Memory::kCountHeaderSize);
  }

  bool Contains(const T* p) const {
    // Compared as integers: the item may come from an unrelated object.
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data_);
    return data_ && address >= begin && address < begin + uintptr_t(count_) * sizeof(T);
  }

  // Moves count elements from src to dst (raw, possibly overlapping, memory).
  static void Relocate(T* dst, T* src, uint32_t count) {
    if (count == 0 || dst == src) return;
    if constexpr (BitwiseMovable<T>::value) {
      std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), size_t(count) * sizeof(T));
    } else if (dst < src) {
      for (uint32_t i = 0; i < count; ++i) {
        new (&dst[i]) T(std::move(src[i]));
        src[i].~T();
      }
    } else {
      for (uint32_t i = count; i-- > 0;) {
        new (&dst[i]) T(std::move(src[i]));
        src[i].~T();
      }
    }
  }

  // Makes room at index (index < count, or == count to append).
  bool OpenSlot(uint32_t index) {
    if (count_ == capacity_ && !Grow(0)) return false;
    Relocate(data_ + index + 1, data_ + index, count_ - index);
    return true;
  }

  bool Reallocate(uint64_t newCapacity) {
    if (newCapacity == capacity_) return true;
    if (newCapacity < count_) return false;
    if (newCapacity == 0) {
      ReleaseBlock();
      return true;
    }
    if (!FitsBlock(newCapacity)) {
      LogTooLarge(newCapacity);
      return false;
    }
    const uint32_t capacity = static_cast<uint32_t>(newCapacity);
    auto* block = static_cast<uint8_t*>(Memory::Alloc(BlockSize(capacity), kCategory, __FILE__, __LINE__));
    if (!block) return false;
    *reinterpret_cast<uint32_t*>(block) = capacity;
    T* data = reinterpret_cast<T*>(block + Memory::kCountHeaderSize);
    Relocate(data, data_, count_);
    ReleaseBlock();
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  void ReleaseBlock() {
    if (data_) Memory::Free(reinterpret_cast<uint8_t*>(data_) - Memory::kCountHeaderSize, BlockSize(capacity_));
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

// A fixed-capacity ring of items; a push into a full ring is refused.
template <typename T, MemoryCategory kCategory = kMemoryGeneral>
class Queue {
  static_assert(alignof(T) <= Memory::kCountHeaderSize, "item alignment exceeds the block header padding");

 public:
  Queue() = default;
  explicit Queue(uint32_t capacity) { Reallocate(capacity); }
  ~Queue() {
    RemoveAll();
    ReleaseRing();
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  uint32_t GetCount() const { return count_; }
  uint32_t GetCapacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }
  bool IsFull() const { return count_ == capacity_; }

  // Drops every queued item; the ring is replaced only when the capacity
  // changes. False (capacity 0) when the new ring cannot be had.
  bool Reallocate(uint32_t capacity) {
    RemoveAll();
    if (capacity == capacity_) return true;
    ReleaseRing();
    if (capacity == 0) return true;
    uint32_t bytes = 0;
    if (!Memory::ComputeBlockSize(capacity, sizeof(T), Memory::kCountHeaderSize, bytes)) {
      Log::ErrorF(kLogNone, "Not enough memory to allocate queue (%u items of %u bytes requested)", capacity,
                  static_cast<unsigned>(sizeof(T)));
      return false;
    }
    auto* block = static_cast<uint8_t*>(Memory::Alloc(bytes, kCategory, __FILE__, __LINE__));
    if (!block) return false;
    *reinterpret_cast<uint32_t*>(block) = capacity;
    data_ = reinterpret_cast<T*>(block + Memory::kCountHeaderSize);
    capacity_ = capacity;
    return true;
  }

  bool Push(const T& item) {
    if (count_ == capacity_) return false;
    new (&data_[SlotOf(count_)]) T(item);
    ++count_;
    return true;
  }
  bool Push(T&& item) {
    if (count_ == capacity_) return false;
    new (&data_[SlotOf(count_)]) T(std::move(item));
    ++count_;
    return true;
  }

  // Moves the oldest item out; false when the queue is empty.
  bool TakeOldest(T& out) {
    if (count_ == 0) return false;
    T& oldest = data_[head_];
    out = std::move(oldest);
    oldest.~T();
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    --count_;
    return true;
  }

  // The i-th item counted from the oldest, or null.
  T* GetAt(uint32_t i) { return i < count_ ? &data_[SlotOf(i)] : nullptr; }
  const T* GetAt(uint32_t i) const { return i < count_ ? &data_[SlotOf(i)] : nullptr; }
  T* GetOldest() { return GetAt(0); }

  void RemoveAll() {
    for (uint32_t i = 0; i < count_; ++i) data_[SlotOf(i)].~T();
    count_ = 0;
    head_ = 0;
  }

 private:
  // Ring slot of the i-th item from head; the sum may exceed 32 bits.
  uint32_t SlotOf(uint32_t i) const { return static_cast<uint32_t>((uint64_t(head_) + i) % capacity_); }

  void ReleaseRing() {
    if (data_) {
      Memory::Free(reinterpret_cast<uint8_t*>(data_) - Memory::kCountHeaderSize,
                   static_cast<uint32_t>(uint64_t(capacity_) * sizeof(T) + Memory::kCountHeaderSize));
    }
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint32_t head_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

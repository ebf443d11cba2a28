#pragma once

#include <cstdint>
#include <new>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

// A fixed block of items constructed once for the life of the block, handed
// out and given back in constant time without touching the heap. Nodes sit
// on a free list or a used list, both doubly linked.
template <typename T, MemoryCategory kCategory = kMemoryGeneral>
class Pool {
  struct Node {
    Node* next;
    Node* previous;
    T item;
    bool used;
  };
  static_assert(alignof(Node) <= Memory::kCountHeaderSize, "item alignment exceeds the block header padding");

 public:
  // With a refused block the pool has capacity 0 and hands out nothing.
  explicit Pool(uint32_t capacity) {
    if (capacity == 0) return;
    uint32_t bytes = 0;
    if (!Memory::ComputeBlockSize(capacity, sizeof(Node), Memory::kCountHeaderSize, bytes)) {
      Log::ErrorF(kLogNone, "Not enough memory to allocate pool (%u items of %u bytes requested)", capacity,
                  static_cast<unsigned>(sizeof(T)));
      return;
    }
    auto* block = static_cast<uint8_t*>(Memory::Alloc(bytes, kCategory, __FILE__, __LINE__));
    if (!block) return;
    *reinterpret_cast<uint32_t*>(block) = capacity;
    nodes_ = reinterpret_cast<Node*>(block + Memory::kCountHeaderSize);
    for (uint32_t i = 0; i < capacity; ++i) {
      Node* node = &nodes_[i];
      node->next = i + 1 < capacity ? &nodes_[i + 1] : nullptr;
      node->previous = i > 0 ? &nodes_[i - 1] : nullptr;
      new (&node->item) T();
      node->used = false;
    }
    freeHead_ = nodes_;
    capacity_ = capacity;
  }
  ~Pool() {
    if (!nodes_) return;
    for (uint32_t i = 0; i < capacity_; ++i) nodes_[i].item.~T();
    Memory::Free(reinterpret_cast<uint8_t*>(nodes_) - Memory::kCountHeaderSize,
                 static_cast<uint32_t>(uint64_t(capacity_) * sizeof(Node) + Memory::kCountHeaderSize));
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  uint32_t GetCapacity() const { return capacity_; }
  uint32_t GetUsedCount() const { return usedCount_; }
  uint32_t GetFreeCount() const { return capacity_ - usedCount_; }
  bool IsFull() const { return freeHead_ == nullptr; }

  // The first free item, now used; null when all are in use.
  T* Take() {
    Node* node = freeHead_;
    if (!node) return nullptr;
    freeHead_ = node->next;
    if (freeHead_) freeHead_->previous = nullptr;
    node->previous = nullptr;
    node->next = usedHead_;
    if (usedHead_) usedHead_->previous = node;
    usedHead_ = node;
    node->used = true;
    ++usedCount_;
    return &node->item;
  }

  // Returns an item to the free list as it is (not destroyed). False, with
  // nothing changed, for an address that is not an item of this pool in use.
  bool GiveBack(T* item) {
    Node* node = NodeOf(item);
    if (!node || !node->used) return false;
    if (node->previous) {
      node->previous->next = node->next;
    } else {
      usedHead_ = node->next;
    }
    if (node->next) node->next->previous = node->previous;
    node->previous = nullptr;
    node->next = freeHead_;
    if (freeHead_) freeHead_->previous = node;
    freeHead_ = node;
    node->used = false;
    --usedCount_;
    return true;
  }

  // True when the address lies inside the block.
  bool Contains(const void* address) const {
    if (!nodes_) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(nodes_);
    return a >= begin && a < begin + uintptr_t(capacity_) * sizeof(Node);
  }

  // The used items, most recently taken first.
  T* GetFirstUsed() const { return usedHead_ ? &usedHead_->item : nullptr; }
  T* GetNextUsed(const T* item) const {
    Node* node = NodeOf(item);
    return node && node->used && node->next ? &node->next->item : nullptr;
  }

 private:
  Node* NodeOf(const T* item) const {
    if (!Contains(item)) return nullptr;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(item) - reinterpret_cast<uintptr_t>(nodes_);
    Node* node = &nodes_[offset / sizeof(Node)];
    return &node->item == item ? node : nullptr;
  }

  Node* nodes_ = nullptr;
  Node* usedHead_ = nullptr;
  Node* freeHead_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t usedCount_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

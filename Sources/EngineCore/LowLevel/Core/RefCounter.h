#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

// Base of the engine's shared objects. The creator holds the first
// reference; the last Release destroys the object and gives its memory back
// to the engine allocator. Not atomic: shared objects live on the main thread.
class RefCounter {
 public:
  // Each concrete class implements it, as a rule with ReleaseObject(this).
  virtual void Release() = 0;

  void AddRef() { ++refCount_; }
  uint32_t GetRefCount() const { return refCount_; }

  // Allocates an object in the category and constructs it; null when the
  // memory is refused.
  template <typename T, typename... Args>
  static T* AllocateObject(MemoryCategory category, Args&&... args) {
    void* block = Memory::Alloc(sizeof(T), category, __FILE__, __LINE__);
    if (!block) return nullptr;
    return new (block) T(std::forward<Args>(args)...);
  }

 protected:
  RefCounter() = default;
  // A copy is a new object: its creator holds its only reference.
  RefCounter(const RefCounter&) {}
  RefCounter& operator=(const RefCounter&) { return *this; }
  virtual ~RefCounter();

  // Lowers the count; true when the last reference just went. A count
  // already at 0 stays there.
  bool DropReference();

  // The usual Release: drops a reference and, with the last one, destroys an
  // object made by AllocateObject and frees its own size.
  template <typename T>
  static void ReleaseObject(T* object) {
    if (static_cast<RefCounter*>(object)->DropReference()) {
      object->~T();
      Memory::Free(object, sizeof(T));
    }
  }

 private:
  uint32_t refCount_ = 1;
};

}  // namespace EngineCore
}  // namespace Mirovia

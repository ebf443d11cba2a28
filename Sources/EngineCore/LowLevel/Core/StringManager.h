#pragma once

#include <cstdint>
#include <type_traits>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/Pool.h"
#include "LowLevel/Core/Thread.h"

namespace Mirovia {
namespace EngineCore {

// Source of every String buffer. On the thread that built it, requests of up
// to 256 bytes come from pools of fixed blocks in five size classes and touch
// neither heap nor lock. Larger requests, and all requests of other threads,
// are heap blocks carrying their size in a header, so that any thread can
// release them; a pooled buffer must go back on the owner thread.
class StringManager {
 public:
  static constexpr uint32_t kLargestPooledSize = 256;

  struct MemoryBlock16 { char bytes[16]; };
  struct MemoryBlock32 { char bytes[32]; };
  struct MemoryBlock64 { char bytes[64]; };
  struct MemoryBlock128 { char bytes[128]; };
  struct MemoryBlock256 { char bytes[256]; };

  // Blocks per pool of each class: every pool block stays near 200-320 KB.
  static constexpr uint32_t kPoolCapacity16 = 8192;
  static constexpr uint32_t kPoolCapacity32 = 8192;
  static constexpr uint32_t kPoolCapacity64 = 4096;
  static constexpr uint32_t kPoolCapacity128 = 2048;
  static constexpr uint32_t kPoolCapacity256 = 1024;

  // A pool of one class; empty until built with a capacity.
  template <typename Block>
  class ClassPool : public Pool<Block, kMemoryStrings> {
   public:
    explicit ClassPool(uint32_t capacity = 0) : Pool<Block, kMemoryStrings>(capacity) {}
  };

  // The calling thread becomes the owner of the pools.
  StringManager();
  ~StringManager();
  StringManager(const StringManager&) = delete;
  StringManager& operator=(const StringManager&) = delete;

  // The process-wide instance, built during static initialisation (so owned
  // by the main thread) and never destroyed: strings in static objects may
  // release their buffers at any point of the process exit.
  static StringManager& GetInstance();

  // A buffer of at least size bytes with undefined contents, or null (the
  // heap refused, or a request of 0 bytes on another thread).
  char* Alloc(uint32_t size);
  // Gives back a buffer taken with the same size (or one of its class) and
  // nulls the caller's pointer. Size 0 or a null buffer does nothing.
  void Free(uint32_t size, char*& buffer);

  // Diagnostics: the pools of the class of blockSize (16 to 256), and the
  // block size of the pool that holds buffer (0 for a heap block).
  uint32_t GetPoolCount(uint32_t blockSize) const;
  uint32_t GetPooledBlockSize(const char* buffer) const;

 private:
  template <typename Block>
  using PoolArray = Array<ClassPool<Block>, kMemoryStrings>;

  bool IsOwnerThread() const;
  template <typename Block>
  static char* TakeFrom(PoolArray<Block>& pools, uint32_t capacity);
  template <typename Block>
  static bool GiveBackTo(PoolArray<Block>& pools, char* buffer);
  template <typename Block>
  static bool Holds(const PoolArray<Block>& pools, const char* buffer);
  static char* AllocFallback(uint32_t size);
  static void FreeFallback(char* buffer);

  ThreadID ownerThread_;
  PoolArray<MemoryBlock16> pools16_;
  PoolArray<MemoryBlock32> pools32_;
  PoolArray<MemoryBlock64> pools64_;
  PoolArray<MemoryBlock128> pools128_;
  PoolArray<MemoryBlock256> pools256_;
};

// A pool points only at its own block: the pool arrays may move it bitwise.
template <typename Block>
struct BitwiseMovable<StringManager::ClassPool<Block>> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia

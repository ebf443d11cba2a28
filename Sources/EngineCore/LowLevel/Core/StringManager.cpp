#include "LowLevel/Core/StringManager.h"

#include <new>

#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {
alignas(StringManager) unsigned char gInstanceStorage[sizeof(StringManager)];

// Built during static initialisation, so the owner is the main thread.
StringManager& gStaticInstance = StringManager::GetInstance();
}  // namespace

StringManager::StringManager() : ownerThread_(Thread::GetCurrentThreadID()) {}

// The pool arrays release every pool block.
StringManager::~StringManager() = default;

StringManager& StringManager::GetInstance() {
  static StringManager* instance = new (gInstanceStorage) StringManager();
  return *instance;
}

bool StringManager::IsOwnerThread() const { return Thread::IsSameThread(Thread::GetCurrentThreadID(), ownerThread_); }

char* StringManager::Alloc(uint32_t size) {
  const bool owner = IsOwnerThread();
  if (owner && size <= kLargestPooledSize) {
    char* buffer = nullptr;
    if (size <= 16) {
      buffer = TakeFrom(pools16_, kPoolCapacity16);
    } else if (size <= 32) {
      buffer = TakeFrom(pools32_, kPoolCapacity32);
    } else if (size <= 64) {
      buffer = TakeFrom(pools64_, kPoolCapacity64);
    } else if (size <= 128) {
      buffer = TakeFrom(pools128_, kPoolCapacity128);
    } else {
      buffer = TakeFrom(pools256_, kPoolCapacity256);
    }
    if (buffer) return buffer;
  }
  if (size == 0 && !owner) return nullptr;
  return AllocFallback(size);
}

void StringManager::Free(uint32_t size, char*& buffer) {
  if (size == 0 || !buffer) return;
  if (size <= kLargestPooledSize && IsOwnerThread()) {
    bool pooled;
    if (size <= 16) {
      pooled = GiveBackTo(pools16_, buffer);
    } else if (size <= 32) {
      pooled = GiveBackTo(pools32_, buffer);
    } else if (size <= 64) {
      pooled = GiveBackTo(pools64_, buffer);
    } else if (size <= 128) {
      pooled = GiveBackTo(pools128_, buffer);
    } else {
      pooled = GiveBackTo(pools256_, buffer);
    }
    if (pooled) {
      buffer = nullptr;
      return;
    }
  }
  // Made on another thread, or too large for a pool.
  FreeFallback(buffer);
  buffer = nullptr;
}

uint32_t StringManager::GetPoolCount(uint32_t blockSize) const {
  switch (blockSize) {
    case 16: return pools16_.GetCount();
    case 32: return pools32_.GetCount();
    case 64: return pools64_.GetCount();
    case 128: return pools128_.GetCount();
    case 256: return pools256_.GetCount();
    default: return 0;
  }
}

uint32_t StringManager::GetPooledBlockSize(const char* buffer) const {
  if (Holds(pools16_, buffer)) return 16;
  if (Holds(pools32_, buffer)) return 32;
  if (Holds(pools64_, buffer)) return 64;
  if (Holds(pools128_, buffer)) return 128;
  if (Holds(pools256_, buffer)) return 256;
  return 0;
}

template <typename Block>
char* StringManager::TakeFrom(PoolArray<Block>& pools, uint32_t capacity) {
  for (ClassPool<Block>& pool : pools) {
    if (Block* block = pool.Take()) return block->bytes;
  }
  // Every pool is full: one more. A refused block leaves an empty pool,
  // which hands out nothing, and the caller falls back to the heap.
  const uint32_t index = pools.AddEmpty(1, false);
  if (index == PoolArray<Block>::kInvalidIndex) return nullptr;
  ClassPool<Block>* pool = new (&pools[index]) ClassPool<Block>(capacity);
  Block* block = pool->Take();
  return block ? block->bytes : nullptr;
}

template <typename Block>
bool StringManager::GiveBackTo(PoolArray<Block>& pools, char* buffer) {
  for (ClassPool<Block>& pool : pools) {
    if (!pool.Contains(buffer)) continue;
    // A buffer inside a pool that is not one of its blocks in use (given back
    // twice, or not from here) is left alone rather than corrupt the lists,
    // and never reaches the heap.
    pool.GiveBack(reinterpret_cast<Block*>(buffer));
    return true;
  }
  return false;
}

template <typename Block>
bool StringManager::Holds(const PoolArray<Block>& pools, const char* buffer) {
  for (const ClassPool<Block>& pool : pools) {
    if (pool.Contains(buffer)) return true;
  }
  return false;
}

char* StringManager::AllocFallback(uint32_t size) {
  // The size header is padded like every counted block.
  uint32_t blockSize = 0;
  uint8_t* block = nullptr;
  if (Memory::ComputeBlockSize(size, 1, Memory::kCountHeaderSize, blockSize)) {
    block = static_cast<uint8_t*>(MIROVIA_ALLOC(blockSize, kMemoryStrings));
  }
  if (!block) {
    Log::ErrorF(kLogNone, "Not enough memory to allocate string buffer (%u bytes requested)", size);
    return nullptr;
  }
  *reinterpret_cast<uint32_t*>(block) = size;
  return reinterpret_cast<char*>(block + Memory::kCountHeaderSize);
}

void StringManager::FreeFallback(char* buffer) {
  uint8_t* block = reinterpret_cast<uint8_t*>(buffer) - Memory::kCountHeaderSize;
  const uint32_t size = *reinterpret_cast<const uint32_t*>(block);
  Memory::Free(block, size + Memory::kCountHeaderSize);
}

}  // namespace EngineCore
}  // namespace Mirovia

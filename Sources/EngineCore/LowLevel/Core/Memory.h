#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Mirovia {
namespace EngineCore {

// Allocation category: charged by every request, named by the kernel.
using MemoryCategory = uint8_t;

enum : MemoryCategory {
  kMemoryGeneral = 0,
  kMemoryDebug0 = 1,
  kMemoryAI = 11,
  kMemoryAnimations = 12,
  kMemoryDynamics = 13,
  kMemoryMeshes = 14,
  kMemoryMessages = 15,
  kMemoryNavigation = 16,
  kMemoryNetwork = 17,
  kMemoryObjects = 18,
  kMemoryResources = 19,
  kMemorySectoring = 20,
  kMemoryShaders = 21,
  kMemorySounds = 22,
  kMemoryStrings = 23,
  kMemoryTerrain = 24,
  kMemoryTextures = 25,
  kMemoryParticles = 26,
  kMemoryTrails = 27,
  kMemoryHUD = 28,
  kMemoryOcean = 29,
  kMemoryMovies = 30,
  kMemoryVideo = 31,
  kMemoryCache = 32,
  kMemoryXML = 33,
  kMemoryMisc = 34,
  kMemoryBuffers = 35,
};

// The one allocation layer of the engine. It keeps no header of its own: the
// caller hands the size back on release. Counters are statistics only.
class Memory {
 public:
  // Counted blocks keep their element count in a header padded so that the
  // elements after it stay aligned for any type.
  static constexpr uint32_t kCountHeaderSize = alignof(std::max_align_t);

  static void* Alloc(uint32_t byteSize, MemoryCategory category, const char* sourceFile, uint32_t line);
  static void Free(void* block, uint32_t byteSize);

  // count * elementSize + header, or false when that does not fit in 32 bits.
  static bool ComputeBlockSize(uint64_t count, uint64_t elementSize, uint64_t headerSize, uint32_t& outSize);

  template <typename T>
  static bool AllocArray(T*& out, uint32_t count, bool construct, const char* sourceFile, uint32_t line,
                         MemoryCategory category);
  template <typename T>
  static void FreeArray(T*& p);
  template <typename T>
  static uint32_t GetArrayCount(const T* p) {
    return p ? *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(p) - kCountHeaderSize) : 0;
  }

  static uint32_t GetAllocationCount();
  static uint32_t GetAllocatedBytes();

  static void AddGPUMemory(MemoryCategory category, uint32_t bytes);
  static void RemoveGPUMemory(MemoryCategory category, uint32_t bytes);
  static uint32_t GetGPUBufferCount();
  static uint32_t GetGPUBytes();
  static uint32_t GetPeakGPUBufferCount();
  static uint32_t GetPeakGPUBytes();

  static void NoteBufferUpload(const void* data, uint32_t bytes);
  static void SetCategoryName(MemoryCategory category, const char* name);
  static void ReportStringManager(const void* stringManager);

  // One object of the concrete type T in the category, constructed in place;
  // null when the heap refuses. Delete must see the same concrete type: the
  // size handed back is sizeof(T).
  template <typename T, typename... Args>
  static T* New(MemoryCategory category, const char* sourceFile, uint32_t line, Args&&... args) {
    void* block = Alloc(sizeof(T), category, sourceFile, line);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
  }
  // Destroys and frees the object and nulls the caller's pointer first, so
  // the destructor never sees itself still registered.
  template <typename T>
  static void Delete(T*& object) {
    if (!object) return;
    T* doomed = object;
    object = nullptr;
    doomed->~T();
    Free(doomed, sizeof(T));
  }

  // Test hook: makes the next `count` requests fail as a refusing heap would.
  static void FailNextAllocations(uint32_t count);
};

template <typename T>
bool Memory::AllocArray(T*& out, uint32_t count, bool construct, const char* sourceFile, uint32_t line,
                        MemoryCategory category) {
  out = nullptr;
  if (count == 0) return true;
  uint32_t bytes = 0;
  if (!ComputeBlockSize(count, sizeof(T), kCountHeaderSize, bytes)) return false;
  auto* block = static_cast<uint8_t*>(Alloc(bytes, category, sourceFile, line));
  if (!block) return false;
  *reinterpret_cast<uint32_t*>(block) = count;
  out = reinterpret_cast<T*>(block + kCountHeaderSize);
  if (construct) {
    for (uint32_t i = 0; i < count; ++i) new (&out[i]) T();
  }
  return true;
}

template <typename T>
void Memory::FreeArray(T*& p) {
  if (!p) return;
  uint8_t* block = reinterpret_cast<uint8_t*>(p) - kCountHeaderSize;
  const uint32_t count = *reinterpret_cast<uint32_t*>(block);
  Free(block, static_cast<uint32_t>(count * sizeof(T) + kCountHeaderSize));
  p = nullptr;
}

}  // namespace EngineCore
}  // namespace Mirovia

// Requests carry the caller's file and line.
#define MIROVIA_ALLOC(size, category) \
  ::Mirovia::EngineCore::Memory::Alloc((size), (category), __FILE__, __LINE__)
#define MIROVIA_NEW(T, category, ...) \
  ::Mirovia::EngineCore::Memory::New<T>((category), __FILE__, __LINE__, ##__VA_ARGS__)
#define MIROVIA_ALLOC_ARRAY(out, count, construct, category) \
  ::Mirovia::EngineCore::Memory::AllocArray((out), (count), (construct), __FILE__, __LINE__, (category))

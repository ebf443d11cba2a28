/*
 * Puts the engine's allocation layer on top of malloc and free, with atomic counters for live
 * blocks, live bytes and GPU buffers. Free must be given the same byte size that Alloc was asked
 * for, because no header stores it; a different size makes the byte counter drift. A test hook can
 * make the next calls to Alloc return null without touching the heap.
 */
#include "LowLevel/Core/Memory.h"

#include <atomic>
#include <cstdlib>

namespace Mirovia {
namespace EngineCore {

namespace {
// Worker threads allocate too, so the statistics are atomic.
std::atomic<uint32_t> gLiveBlocks{0};
std::atomic<uint32_t> gLiveBytes{0};
std::atomic<uint32_t> gGPUBuffers{0};
std::atomic<uint32_t> gGPUBytes{0};
std::atomic<uint32_t> gPeakGPUBuffers{0};
std::atomic<uint32_t> gPeakGPUBytes{0};
// Holds the failures still owed to FailNextAllocations; each call to Alloc takes one until the
// count reaches zero.
std::atomic<uint32_t> gFailNext{0};

// A failed compare_exchange reloads seen, so the loop stops once this store succeeds or another
// thread has already stored a peak at least as high.
void RaisePeak(std::atomic<uint32_t>& peak, uint32_t value) {
  uint32_t seen = peak.load();
  while (value > seen && !peak.compare_exchange_weak(seen, value)) {
  }
}
}  // namespace

void* Memory::Alloc(uint32_t byteSize, MemoryCategory, const char*, uint32_t) {
  // The decrement goes through compare_exchange, so each pending failure is taken by exactly one
  // caller; a caller that loses the race reloads pending and retries.
  uint32_t pending = gFailNext.load();
  while (pending > 0) {
    if (gFailNext.compare_exchange_weak(pending, pending - 1)) return nullptr;
  }
  // A zero-byte request still yields a unique block, counted as 0 bytes.
  void* block = std::malloc(byteSize ? byteSize : 1);
  if (!block) return nullptr;
  gLiveBlocks.fetch_add(1);
  gLiveBytes.fetch_add(byteSize);
  return block;
}

void Memory::Free(void* block, uint32_t byteSize) {
  if (!block) return;
  std::free(block);
  gLiveBlocks.fetch_sub(1);
  gLiveBytes.fetch_sub(byteSize);
}

bool Memory::ComputeBlockSize(uint64_t count, uint64_t elementSize, uint64_t headerSize, uint32_t& outSize) {
  outSize = 0;
  // Dividing instead of multiplying rejects any product plus header that would overflow 64 bits; a
  // zero elementSize cannot overflow and skips the test.
  if (elementSize != 0 && count > (UINT64_MAX - headerSize) / elementSize) return false;
  const uint64_t total = count * elementSize + headerSize;
  if (total > UINT32_MAX) return false;
  outSize = static_cast<uint32_t>(total);
  return true;
}

uint32_t Memory::GetAllocationCount() { return gLiveBlocks.load(); }
uint32_t Memory::GetAllocatedBytes() { return gLiveBytes.load(); }

void Memory::AddGPUMemory(MemoryCategory, uint32_t bytes) {
  // fetch_add returns the old value, so adding 1 gives the new count that the peak must reach.
  RaisePeak(gPeakGPUBuffers, gGPUBuffers.fetch_add(1) + 1);
  RaisePeak(gPeakGPUBytes, gGPUBytes.fetch_add(bytes) + bytes);
}

void Memory::RemoveGPUMemory(MemoryCategory, uint32_t bytes) {
  gGPUBuffers.fetch_sub(1);
  gGPUBytes.fetch_sub(bytes);
}

uint32_t Memory::GetGPUBufferCount() { return gGPUBuffers.load(); }
uint32_t Memory::GetGPUBytes() { return gGPUBytes.load(); }
uint32_t Memory::GetPeakGPUBufferCount() { return gPeakGPUBuffers.load(); }
uint32_t Memory::GetPeakGPUBytes() { return gPeakGPUBytes.load(); }

void Memory::NoteBufferUpload(const void*, uint32_t) {}
void Memory::SetCategoryName(MemoryCategory, const char*) {}
void Memory::ReportStringManager(const void*) {}

void Memory::FailNextAllocations(uint32_t count) { gFailNext.store(count); }

}  // namespace EngineCore
}  // namespace Mirovia

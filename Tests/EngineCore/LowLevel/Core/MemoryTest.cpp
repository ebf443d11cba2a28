/*
 * Checks the allocator's bookkeeping. Block and byte counters rise and fall with MIROVIA_ALLOC and
 * Memory::Free, and failures forced by FailNextAllocations leave them untouched. Array allocations
 * keep their count behind a header that is counted too, and GPU totals keep peaks. The counters
 * carry over from test to test, so each test reads them first and checks only the change.
 */
#include "LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Mirovia::EngineCore;

TEST(MemoryTest, AllocAndFreeBalanceCounters) {
  const uint32_t blocks = Memory::GetAllocationCount();
  const uint32_t bytes = Memory::GetAllocatedBytes();
  void* block = MIROVIA_ALLOC(100, kMemoryGeneral);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Memory::GetAllocationCount(), blocks + 1);
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes + 100);
  Memory::Free(block, 100);
  EXPECT_EQ(Memory::GetAllocationCount(), blocks);
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

TEST(MemoryTest, FreeTrustsTheCallersSize) {
  const uint32_t bytes = Memory::GetAllocatedBytes();
  void* block = MIROVIA_ALLOC(64, kMemoryGeneral);
  Memory::Free(block, 60);
  // 64 bytes go in and 60 come out, which leaves the counter 4 higher: Free subtracts the size it
  // is given.
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes + 4);
  // Put the counter back for the tests that follow.
  void* fix = MIROVIA_ALLOC(0, kMemoryGeneral);
  // Freeing 4 against a zero-byte block removes the 4 left over, and the extra alloc/free pair
  // keeps the block count even.
  Memory::Free(fix, 4);
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

TEST(MemoryTest, RefusedRequestLeavesCountersUnchanged) {
  const uint32_t blocks = Memory::GetAllocationCount();
  const uint32_t bytes = Memory::GetAllocatedBytes();
  Memory::FailNextAllocations(1);
  EXPECT_EQ(MIROVIA_ALLOC(32, kMemoryGeneral), nullptr);
  EXPECT_EQ(Memory::GetAllocationCount(), blocks);
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);

  Memory::FailNextAllocations(1);
  // Starting from a non-null value proves the failed macro writes null into the pointer.
  double* array = reinterpret_cast<double*>(1);
  EXPECT_FALSE(MIROVIA_ALLOC_ARRAY(array, 3, true, kMemoryGeneral));
  EXPECT_EQ(array, nullptr);
}

TEST(MemoryTest, ArrayKeepsCountAndAlignment) {
  struct alignas(16) Wide {
    float v[4] = {1, 2, 3, 4};
  };
  const uint32_t bytes = Memory::GetAllocatedBytes();
  Wide* wide = nullptr;
  ASSERT_TRUE(MIROVIA_ALLOC_ARRAY(wide, 5, true, kMemoryGeneral));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(Memory::GetArrayCount(wide), 5u);
  EXPECT_EQ(wide[4].v[3], 4.0f);
  // Bytes cover the elements plus the header: 5 * 16 = 80 for Wide, plus kCountHeaderSize.
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes + 5 * sizeof(Wide) + Memory::kCountHeaderSize);
  Memory::FreeArray(wide);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

TEST(MemoryTest, ZeroCountArrayAllocatesNothing) {
  const uint32_t blocks = Memory::GetAllocationCount();
  int* p = reinterpret_cast<int*>(1);
  // A count of 0 succeeds without allocating and nulls the pointer, so FreeArray below receives
  // null.
  EXPECT_TRUE(MIROVIA_ALLOC_ARRAY(p, 0, false, kMemoryGeneral));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Memory::GetAllocationCount(), blocks);
  Memory::FreeArray(p);  // null is left alone
}

TEST(MemoryTest, ImpossibleArraySizeFailsInsteadOfWrapping) {
  struct Big {
    char bytes[1 << 20];
  };
  Big* big = nullptr;
  const uint32_t blocks = Memory::GetAllocationCount();
  // 5000 elements of 1 << 20 bytes make 5,242,880,000 bytes, above UINT32_MAX, so the request
  // fails before any allocation.
  EXPECT_FALSE(MIROVIA_ALLOC_ARRAY(big, 5000, false, kMemoryGeneral));
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(Memory::GetAllocationCount(), blocks);

  uint32_t size = 0;
  // 10 * 8 + 16 = 96.
  EXPECT_TRUE(Memory::ComputeBlockSize(10, 8, 16, size));
  EXPECT_EQ(size, 96u);
  // UINT32_MAX * 2 does not fit in 32 bits.
  EXPECT_FALSE(Memory::ComputeBlockSize(UINT32_MAX, 2, 16, size));
  EXPECT_FALSE(Memory::ComputeBlockSize(UINT64_MAX / 2, 4, 0, size));
  // A zero count leaves only the 16-byte header, however large the element.
  EXPECT_TRUE(Memory::ComputeBlockSize(0, 1u << 30, 16, size));
  EXPECT_EQ(size, 16u);
}

TEST(MemoryTest, GPUPeaksNeverFall) {
  const uint32_t count = Memory::GetGPUBufferCount();
  const uint32_t bytes = Memory::GetGPUBytes();
  Memory::AddGPUMemory(kMemoryTextures, 1000);
  Memory::AddGPUMemory(kMemoryMeshes, 500);
  EXPECT_EQ(Memory::GetGPUBufferCount(), count + 2);
  EXPECT_EQ(Memory::GetGPUBytes(), bytes + 1500);
  // The peaks are read after both additions, so they already include the 1500 bytes and the two
  // buffers.
  const uint32_t peakBytes = Memory::GetPeakGPUBytes();
  const uint32_t peakCount = Memory::GetPeakGPUBufferCount();
  EXPECT_GE(peakBytes, bytes + 1500);
  Memory::RemoveGPUMemory(kMemoryTextures, 1000);
  Memory::RemoveGPUMemory(kMemoryMeshes, 500);
  EXPECT_EQ(Memory::GetGPUBufferCount(), count);
  EXPECT_EQ(Memory::GetGPUBytes(), bytes);
  EXPECT_EQ(Memory::GetPeakGPUBytes(), peakBytes);
  EXPECT_EQ(Memory::GetPeakGPUBufferCount(), peakCount);
}

#include "LowLevel/Core/StringManager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

// A manager of the test's own, owned by the test thread.
TEST(StringManagerTest, SizeClassesAndFallback) {
  StringManager manager;
  struct Case {
    uint32_t size;
    uint32_t blockSize;  // 0: heap block
  };
  const Case cases[] = {{0, 16},   {1, 16},    {16, 16},   {17, 32},  {32, 32},  {33, 64}, {64, 64},
                        {65, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 0}, {100000, 0}};
  for (const Case& c : cases) {
    char* buffer = manager.Alloc(c.size);
    ASSERT_NE(nullptr, buffer) << c.size;
    EXPECT_EQ(c.blockSize, manager.GetPooledBlockSize(buffer)) << c.size;
    if (c.size) std::memset(buffer, 'x', c.size);  // the whole request is usable
    // Size 0 releases nothing; any size of the class gives the block back.
    manager.Free(c.size ? c.size : 1, buffer);
    EXPECT_EQ(nullptr, buffer);
  }
}

TEST(StringManagerTest, FreedBlockIsTheNextOneHandedOut) {
  StringManager manager;
  char* a = manager.Alloc(20);
  char* b = manager.Alloc(20);
  char* keep = a;
  manager.Free(20, a);
  char* c = manager.Alloc(30);  // same class
  EXPECT_EQ(keep, c);
  manager.Free(30, c);
  manager.Free(20, b);
}

TEST(StringManagerTest, FullClassGetsASecondPool) {
  StringManager manager;
  std::vector<char*> buffers;
  for (uint32_t i = 0; i < StringManager::kPoolCapacity16; ++i) buffers.push_back(manager.Alloc(10));
  EXPECT_EQ(1u, manager.GetPoolCount(16));
  buffers.push_back(manager.Alloc(10));
  EXPECT_EQ(2u, manager.GetPoolCount(16));
  EXPECT_EQ(16u, manager.GetPooledBlockSize(buffers.back()));
  // Every buffer is distinct and goes back to its own pool.
  for (char*& buffer : buffers) {
    std::memset(buffer, 1, 16);
    manager.Free(10, buffer);
  }
  // The pools stay: the next request of the class needs no new one.
  char* again = manager.Alloc(16);
  EXPECT_EQ(2u, manager.GetPoolCount(16));
  manager.Free(16, again);
}

TEST(StringManagerTest, ZeroSizeOrNullFreeDoesNothing) {
  StringManager manager;
  char* buffer = manager.Alloc(8);
  char* copy = buffer;
  manager.Free(0, buffer);
  EXPECT_EQ(copy, buffer);
  char* none = nullptr;
  manager.Free(8, none);
  EXPECT_EQ(nullptr, none);
  manager.Free(8, buffer);
  EXPECT_EQ(nullptr, buffer);
}

TEST(StringManagerTest, BufferGivenBackTwiceIsLeftAlone) {
  StringManager manager;
  char* buffer = manager.Alloc(10);
  char* again = buffer;
  manager.Free(10, buffer);
  // Its pool has nothing in use now: the second release must still stay in
  // the pool rather than go to the heap as if it were a heap block.
  const uint32_t blocksBefore = Memory::GetAllocationCount();
  manager.Free(10, again);
  EXPECT_EQ(nullptr, again);
  EXPECT_EQ(blocksBefore, Memory::GetAllocationCount());
  // The block is handed out once, not twice.
  char* first = manager.Alloc(10);
  char* second = manager.Alloc(10);
  EXPECT_NE(first, second);
  manager.Free(10, first);
  manager.Free(10, second);
}

TEST(StringManagerTest, OtherThreadsGetHeapBlocks) {
  StringManager manager;
  const uint32_t blocksBefore = Memory::GetAllocationCount();
  char* fromWorker = nullptr;
  char* zeroFromWorker = reinterpret_cast<char*>(1);
  std::thread worker([&] {
    fromWorker = manager.Alloc(10);
    zeroFromWorker = manager.Alloc(0);
    if (fromWorker) std::strcpy(fromWorker, "worker");
  });
  worker.join();
  ASSERT_NE(nullptr, fromWorker);
  EXPECT_EQ(nullptr, zeroFromWorker);
  EXPECT_EQ(0u, manager.GetPooledBlockSize(fromWorker));
  EXPECT_EQ(blocksBefore + 1, Memory::GetAllocationCount());
  EXPECT_STREQ("worker", fromWorker);
  // Released on the owner thread: to the heap, not to a pool.
  manager.Free(10, fromWorker);
  EXPECT_EQ(blocksBefore, Memory::GetAllocationCount());
  EXPECT_EQ(0u, manager.GetPoolCount(16));
}

TEST(StringManagerTest, HeapBlocksKeepTheirSizeInAnAlignedHeader) {
  StringManager manager;
  const uint32_t bytesBefore = Memory::GetAllocatedBytes();
  char* buffer = manager.Alloc(1000);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer) % alignof(std::max_align_t));
  EXPECT_EQ(bytesBefore + 1000 + Memory::kCountHeaderSize, Memory::GetAllocatedBytes());
  manager.Free(1000, buffer);
  EXPECT_EQ(bytesBefore, Memory::GetAllocatedBytes());
}

TEST(StringManagerTest, ImpossibleSizesFailWithALogLine) {
  StringManager manager;
  static std::vector<std::string> errors;
  errors.clear();
  Log::SetErrorCallback([](int, const char* text) { errors.emplace_back(text); });
  char* buffer = manager.Alloc(0xFFFFFFFFu);  // the header would not fit in 32 bits
  Log::SetErrorCallback(nullptr);
  EXPECT_EQ(nullptr, buffer);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].find("Not enough memory to allocate "));
}

TEST(StringManagerTest, RefusedPoolBlockFallsBackToTheHeap) {
  StringManager manager;
  std::vector<char*> full;
  for (uint32_t i = 0; i < StringManager::kPoolCapacity256; ++i) full.push_back(manager.Alloc(200));
  ASSERT_EQ(1u, manager.GetPoolCount(256));
  Log::MuteAll();
  Memory::FailNextAllocations(1);  // the second pool's block
  char* buffer = manager.Alloc(200);
  Log::UnmuteAll();
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(2u, manager.GetPoolCount(256));  // the refused, empty pool stays
  EXPECT_EQ(0u, manager.GetPooledBlockSize(buffer));
  manager.Free(200, buffer);
  // The empty pool hands out nothing; the next request adds a working one.
  char* pooled = manager.Alloc(200);
  EXPECT_EQ(3u, manager.GetPoolCount(256));
  EXPECT_EQ(256u, manager.GetPooledBlockSize(pooled));
  manager.Free(200, pooled);
  for (char*& b : full) manager.Free(200, b);

  Memory::FailNextAllocations(1);
  Log::MuteAll();
  char* none = manager.Alloc(300);
  Log::UnmuteAll();
  Memory::FailNextAllocations(0);
  EXPECT_EQ(nullptr, none);
}

TEST(StringManagerTest, ProcessInstanceServesStringsOfTheMainThread) {
  // The test runner's main thread built the process-wide instance.
  StringManager& manager = StringManager::GetInstance();
  EXPECT_EQ(&manager, &StringManager::GetInstance());
  String s("short text");
  EXPECT_EQ(16u, manager.GetPooledBlockSize(s.GetBuffer()));
  String wide(std::string(300, 'w').c_str());
  EXPECT_EQ(0u, manager.GetPooledBlockSize(wide.GetBuffer()));
}

TEST(StringManagerTest, WorkerStringsMayDieOnTheMainThread) {
  // Heap-backed strings made on a worker are released by the main thread.
  std::vector<String> made;
  std::thread worker([&made] {
    for (int i = 0; i < 100; ++i) made.emplace_back(String(static_cast<unsigned>(i), 10));
  });
  worker.join();
  ASSERT_EQ(100u, made.size());
  EXPECT_STREQ("99", made.back().GetBuffer());
  EXPECT_EQ(0u, StringManager::GetInstance().GetPooledBlockSize(made.back().GetBuffer()));
  made.clear();
}

}  // namespace

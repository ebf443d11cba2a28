/*
 * Tests the fixed-capacity ring Queue. Push appends until the ring is full and then refuses,
 * TakeOldest moves the oldest item out, and slots are reused as the head wraps around. QueueItem
 * counts live objects. TearDown checks that no item outlives its queue and that every allocation
 * was released, and clears any forced allocation failure still pending. Reallocate empties the
 * queue, a changed capacity gives it a new ring, and a refused or oversized request leaves it with
 * capacity zero.
 */
#include "LowLevel/Core/Queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace Mirovia {
namespace EngineCore {
namespace {

// Every constructor adds one and the destructor removes one, while assignments leave the count
// alone. live therefore counts every existing object, moved-from ones included.
struct QueueItem {
  static int live;
  std::string text;
  QueueItem() { ++live; }
  QueueItem(const char* t) : text(t) { ++live; }
  QueueItem(const QueueItem& o) : text(o.text) { ++live; }
  QueueItem(QueueItem&& o) noexcept : text(std::move(o.text)) { ++live; }
  QueueItem& operator=(const QueueItem&) = default;
  QueueItem& operator=(QueueItem&&) = default;
  ~QueueItem() { --live; }
};
int QueueItem::live = 0;

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QueueItem::live = 0;
    blocksBefore_ = Memory::GetAllocationCount();
  }
  void TearDown() override {
    Memory::FailNextAllocations(0);
    EXPECT_EQ(QueueItem::live, 0);
    EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore_);
  }
  uint32_t blocksBefore_ = 0;
};

TEST_F(QueueTest, FullQueueRefusesAPushAndReusesTheFreedSlot) {
  Queue<int> queue(4);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(queue.Push(i));
  EXPECT_TRUE(queue.IsFull());
  EXPECT_FALSE(queue.Push(5));
  EXPECT_EQ(queue.GetCount(), 4u);

  const int* freedSlot = queue.GetOldest();
  int out = 0;
  EXPECT_TRUE(queue.TakeOldest(out));
  EXPECT_EQ(out, 1);
  EXPECT_TRUE(queue.Push(5));
  // GetAt counts from the oldest, so index 3 is the newest item, which now sits in the slot freed
  // by the take.
  EXPECT_EQ(queue.GetAt(3), freedSlot);
  for (int expected = 2; expected <= 5; ++expected) {
    ASSERT_TRUE(queue.TakeOldest(out));
    EXPECT_EQ(out, expected);
  }
  EXPECT_FALSE(queue.TakeOldest(out));
  // A failed take leaves out holding its previous value.
  EXPECT_EQ(out, 5);
}

// Random pushes and takes against std::deque bounded to the same capacity.
TEST_F(QueueTest, MatchesABoundedDequeAcrossWrapArounds) {
  Queue<QueueItem> queue(5);
  std::deque<std::string> model;
  std::mt19937 random(1234);
  for (int step = 0; step < 5000; ++step) {
    // About two thirds of the steps push, so the queue is often full and its head wraps around
    // many times.
    if (random() % 3 != 0) {
      const std::string text = "item" + std::to_string(step);
      const bool pushed = queue.Push(QueueItem(text.c_str()));
      EXPECT_EQ(pushed, model.size() < 5);
      if (pushed) model.push_back(text);
    } else {
      QueueItem out;
      const bool took = queue.TakeOldest(out);
      ASSERT_EQ(took, !model.empty());
      if (took) {
        EXPECT_EQ(out.text, model.front());
        model.pop_front();
      }
    }
    ASSERT_EQ(queue.GetCount(), model.size());
  }
}

TEST_F(QueueTest, ReallocateDropsItemsAndReplacesTheRingOnlyOnChange) {
  Queue<QueueItem> queue(3);
  queue.Push("a");
  queue.Push("b");
  QueueItem out;
  queue.TakeOldest(out);
  // After one take the head is at slot 1, which is why ring − 1 below is slot 0.
  const QueueItem* ring = queue.GetOldest();
  EXPECT_TRUE(queue.Reallocate(3));
  EXPECT_EQ(queue.GetCount(), 0u);
  // Reallocate destroyed the queued "b".
  EXPECT_EQ(QueueItem::live, 1);  // only `out`
  queue.Push("c");
  EXPECT_EQ(queue.GetOldest(), ring - 1);  // same ring, head back at slot 0

  EXPECT_TRUE(queue.Reallocate(6));
  EXPECT_EQ(queue.GetCapacity(), 6u);
  // Capacity 0 frees the ring, which is why the allocation count returns to its starting value.
  EXPECT_TRUE(queue.Reallocate(0));
  EXPECT_FALSE(queue.Push("refused"));
  EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore_);
}

TEST_F(QueueTest, RefusedOrImpossibleRingLeavesAnEmptyQueue) {
  Queue<int> queue(2);
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(queue.Reallocate(8));
  EXPECT_EQ(queue.GetCapacity(), 0u);
  EXPECT_FALSE(queue.Push(1));

  Log::MuteAll();
  // 0x40000000 ints at 4 bytes each need 4,294,967,296 bytes, one more than a 32-bit size can
  // hold.
  EXPECT_FALSE(queue.Reallocate(0x40000000u));  // 4 GiB of ints
  Log::UnmuteAll();
  EXPECT_EQ(queue.GetCapacity(), 0u);
  // A later valid request still succeeds after the failures.
  EXPECT_TRUE(queue.Reallocate(1));
  EXPECT_TRUE(queue.Push(1));
}

TEST_F(QueueTest, DestructionDestroysQueuedItems) {
  {
    Queue<QueueItem> queue(4);
    for (const char* t : {"x", "y", "z"}) queue.Push(t);
    QueueItem out;
    queue.TakeOldest(out);
    queue.Push("w");
    // x, y and z fill slots 0 to 2; taking x frees slot 0, w goes to slot 3 and v wraps to slot 0.
    // The five live items are out plus y, z, w and v.
    queue.Push("v");  // wraps
    EXPECT_EQ(QueueItem::live, 5);
  }
  EXPECT_EQ(QueueItem::live, 0);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia

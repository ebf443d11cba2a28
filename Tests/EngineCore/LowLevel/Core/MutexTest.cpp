/*
 * Checks Mutex across threads. TryLock fails in a second thread while the first thread holds the
 * lock and succeeds after Unlock. Lock/Unlock keep concurrent increments of a plain counter from
 * being lost.
 */
#include "LowLevel/Core/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace Mirovia {
namespace EngineCore {
namespace {

TEST(MutexTest, TryLockFailsOnlyWhileAnotherOwnerHoldsIt) {
  Mutex mutex;
  EXPECT_TRUE(mutex.TryLock());
  bool otherGotIt = true;
  // join() finishes before the result is read, so otherGotIt holds the other thread's answer.
  std::thread([&] { otherGotIt = mutex.TryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
  mutex.Unlock();
  std::thread([&] {
    otherGotIt = mutex.TryLock();
    if (otherGotIt) mutex.Unlock();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(MutexTest, LockSerialisesConcurrentUpdates) {
  Mutex mutex;
  long counter = 0;  // deliberately not atomic: the mutex must protect it
  constexpr int kThreads = 4;
  constexpr int kIncrements = 20000;
  std::thread workers[kThreads];
  for (auto& w : workers) {
    w = std::thread([&] {
      for (int i = 0; i < kIncrements; ++i) {
        mutex.Lock();
        ++counter;
        mutex.Unlock();
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, long(kThreads) * kIncrements);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia

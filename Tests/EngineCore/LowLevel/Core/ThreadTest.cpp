/*
 * Tests the Thread base class through ReportingThread, a subclass that counts its loop passes
 * under a mutex and signals a condition variable, so tests wait on progress rather than on the
 * clock. SpinUntilSleeping fills the gap where no signal exists and polls IsSleeping against a
 * deadline. The tests cover the start and stop lifecycle, sleep and wake requests, the shared
 * running-thread count, destroying an object whose thread is still running, flag handling with no
 * system thread, and the name, priority, affinity and thread-ID accessors. Each test that starts a
 * worker calls Stop and then WaitUntilStopped, or polls IsRunning, before it restarts or destroys
 * the object.
 */
#include "LowLevel/Core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Mirovia {
namespace EngineCore {
namespace {

// A worker that reports each pass of its loop to the test, and falls asleep
// whenever the test asks it to. The test waits on the report condition, not
// on the clock.
class ReportingThread : public Thread {
 public:
  // Waits until at least `passes` passes have been reported.
  bool WaitForPasses(int passes) {
    std::unique_lock<std::mutex> lock(reportMutex_);
    // The predicate covers spurious wakeups and passes reported before the wait began. The call
    // returns false only after 20 seconds, so a stuck worker fails the ASSERT instead of hanging
    // the suite.
    return reported_.wait_for(lock, std::chrono::seconds(20), [&] { return passes_ >= passes; });
  }
  int Passes() {
    std::lock_guard<std::mutex> lock(reportMutex_);
    return passes_;
  }
  int Runs() const { return runs_.load(); }
  void SetSleepWanted(bool wanted) { sleepWanted_.store(wanted); }
  ThreadID WorkerID() {
    std::lock_guard<std::mutex> lock(reportMutex_);
    return workerID_;
  }

 protected:
  // runs_ counts entries into Run, so a second system thread started by a repeated Start would
  // push Runs() above 1. The return value 7 is never checked by these tests.
  int Run() override {
    runs_.fetch_add(1);
    while (!IsStopRequested()) {
      {
        std::lock_guard<std::mutex> lock(reportMutex_);
        // This is written from inside the worker on every pass, so WorkerID yields the system
        // thread's ID, not the caller's.
        workerID_ = GetCurrentThreadID();
        ++passes_;
      }
      // Notifying after the guard is released lets woken waiters take reportMutex_ without
      // blocking on it again.
      reported_.notify_all();
      // The pass is reported before the worker parks. With sleepWanted_ false, SleepIfRequested
      // still parks the worker if the test itself requested sleep.
      if (sleepWanted_.load()) RequestSleep();
      SleepIfRequested();
      std::this_thread::yield();
    }
    return 7;
  }

 private:
  std::mutex reportMutex_;
  std::condition_variable reported_;
  int passes_ = 0;
  ThreadID workerID_{};
  std::atomic<int> runs_{0};
  std::atomic<bool> sleepWanted_{false};
};

// Sleeping is entered under the thread's own lock, which offers no hook to
// wait on; the transition is immediate once the worker reaches
// SleepIfRequested, so a bounded yield loop observes it.
bool SpinUntilSleeping(const Thread& thread) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!thread.IsSleeping()) {
    // The deadline turns a worker that never reaches SleepIfRequested into a false result instead
    // of an endless loop.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ThreadTest, StartRunsOnceAndStopEndsIt) {
  const int before = Thread::GetRunningThreadCount();
  ReportingThread thread;
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());  // already set when Start returns
  ASSERT_TRUE(thread.WaitForPasses(1));
  EXPECT_EQ(Thread::GetRunningThreadCount(), before + 1);

  // Start on an already running object still returns true. The unchanged count here and Runs()
  // equal to 1 below show that it started nothing new.
  EXPECT_TRUE(thread.Start());  // no second system thread
  // Asking for two passes past the current count shows that the original loop keeps running after
  // the repeated Start.
  ASSERT_TRUE(thread.WaitForPasses(thread.Passes() + 2));
  EXPECT_EQ(Thread::GetRunningThreadCount(), before + 1);

  thread.Stop();
  thread.WaitUntilStopped();
  EXPECT_FALSE(thread.IsRunning());
  // Every flag is back to false once the worker has stopped, which lets StoppedThreadStartsAgain
  // reuse one object for three rounds.
  EXPECT_FALSE(thread.IsStopRequested());
  EXPECT_FALSE(thread.IsSleeping());
  EXPECT_FALSE(thread.IsSleepRequested());
  EXPECT_EQ(Thread::GetRunningThreadCount(), before);
  EXPECT_EQ(thread.Runs(), 1);
}

TEST(ThreadTest, StoppedThreadStartsAgain) {
  ReportingThread thread;
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.WaitForPasses(thread.Passes() + 1));
    thread.Stop();
    thread.WaitUntilStopped();
    EXPECT_EQ(thread.Runs(), round);
  }
}

TEST(ThreadTest, SleepsOnRequestAndWakes) {
  ReportingThread thread;
  thread.SetSleepWanted(true);
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(SpinUntilSleeping(thread));
  // Entering sleep consumes the pending request.
  EXPECT_FALSE(thread.IsSleepRequested());
  const int passes = thread.Passes();
  // A request while asleep is refused.
  thread.RequestSleep();
  EXPECT_FALSE(thread.IsSleepRequested());

  // sleepWanted_ is cleared before Wake. Otherwise the worker would request sleep again on its
  // next pass, and WaitForPasses(passes + 3) would time out.
  thread.SetSleepWanted(false);
  thread.Wake();
  EXPECT_FALSE(thread.IsSleeping());
  ASSERT_TRUE(thread.WaitForPasses(passes + 3));

  thread.Stop();
  thread.WaitUntilStopped();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, StopWakesASleepingThreadAndLowersTheCount) {
  const int before = Thread::GetRunningThreadCount();
  ReportingThread thread;
  thread.SetSleepWanted(true);
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(SpinUntilSleeping(thread));
  EXPECT_EQ(Thread::GetRunningThreadCount(), before + 1);
  thread.Stop();
  // Stop has already cleared the sleeping state when it returns, before the worker exits.
  EXPECT_FALSE(thread.IsSleeping());
  thread.WaitUntilStopped();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(Thread::GetRunningThreadCount(), before);
}

TEST(ThreadTest, RunningCountFollowsSeveralThreads) {
  const int before = Thread::GetRunningThreadCount();
  constexpr int kThreads = 3;
  std::unique_ptr<ReportingThread> threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = std::make_unique<ReportingThread>();
    ASSERT_TRUE(threads[i]->Start());
    ASSERT_TRUE(threads[i]->WaitForPasses(1));
    // For three threads the count reads before+1, before+2 and before+3. The stop loop then reads
    // before+2, before+1 and before.
    EXPECT_EQ(Thread::GetRunningThreadCount(), before + i + 1);
  }
  for (int i = 0; i < kThreads; ++i) {
    threads[i]->Stop();
    threads[i]->WaitUntilStopped();
    EXPECT_EQ(Thread::GetRunningThreadCount(), before + kThreads - i - 1);
    threads[i].reset();  // safe the moment IsRunning is false
  }
}

// The owner's documented protocol: stop, poll IsRunning, destroy at once.
TEST(ThreadTest, ObjectMayBeDestroyedAsSoonAsIsRunningTurnsFalse) {
  for (int i = 0; i < 20; ++i) {
    auto thread = std::make_unique<ReportingThread>();
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(thread->WaitForPasses(1));
    thread->Stop();
    while (thread->IsRunning()) std::this_thread::yield();
    thread.reset();
  }
}

TEST(ThreadTest, DestroyingARunningThreadStopsItFirst) {
  class BareThread : public Thread {
   public:
    std::atomic<bool> started{false};

   protected:
    int Run() override {
      started.store(true);
      while (!IsStopRequested()) {
        // The worker asks to sleep on every pass, so it is asleep when the scope ends. The
        // destructor must then stop and wake it before the count can return to before.
        RequestSleep();
        SleepIfRequested();
      }
      return 0;
    }
  };
  const int before = Thread::GetRunningThreadCount();
  {
    BareThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(SpinUntilSleeping(thread));
  }
  EXPECT_EQ(Thread::GetRunningThreadCount(), before);
}

TEST(ThreadTest, FlagRequestsWithoutASystemThread) {
  ReportingThread thread;
  // Start is never called, so each call here touches only the request flags.
  thread.RequestSleep();
  EXPECT_TRUE(thread.IsSleepRequested());
  thread.Wake();
  EXPECT_FALSE(thread.IsSleepRequested());
  thread.RequestSleep();
  thread.Stop();  // clears a pending sleep
  EXPECT_TRUE(thread.IsStopRequested());
  EXPECT_FALSE(thread.IsSleepRequested());
  thread.RequestSleep();  // refused while stopping
  EXPECT_FALSE(thread.IsSleepRequested());
  thread.SleepIfRequested();  // returns at once
  EXPECT_FALSE(thread.IsSleeping());
}

TEST(ThreadTest, ThreadEntryWithoutObjectReturnsZeroAndKeepsTheCount) {
  const int before = Thread::GetRunningThreadCount();
  // A null object yields 0 and leaves the running count unchanged.
  EXPECT_EQ(Thread::ThreadEntry(nullptr), 0);
  EXPECT_EQ(Thread::GetRunningThreadCount(), before);
}

TEST(ThreadTest, NameIsTruncatedTo63Characters) {
  ReportingThread thread;
  EXPECT_STREQ(thread.GetName(), "");
  thread.SetName("FileManagerThread");
  EXPECT_STREQ(thread.GetName(), "FileManagerThread");
  const std::string seventy(70, 'n');
  thread.SetName(seventy.c_str());
  // The 70-character input is stored as its first 63 characters.
  EXPECT_EQ(std::string(thread.GetName()), seventy.substr(0, 63));
  thread.SetName(nullptr);
  EXPECT_STREQ(thread.GetName(), "");
}

TEST(ThreadTest, PriorityIsClampedAffinityStored) {
  struct Case {
    float in, stored;
  };
  // Each pair is an input and the value expected back: 2.5 clamps to 1.0 and -3.0 clamps to -1.0,
  // while values inside [-1, 1] are kept as given.
  const Case cases[] = {{2.5f, 1.0f}, {-3.0f, -1.0f}, {-0.5f, -0.5f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
  ReportingThread thread;
  EXPECT_EQ(thread.GetPriority(), 0.0f);
  EXPECT_EQ(thread.GetAffinity(), 0u);
  for (const Case& c : cases) {
    thread.SetPriority(c.in);
    EXPECT_EQ(thread.GetPriority(), c.stored) << c.in;
  }
  thread.SetPriority(std::numeric_limits<float>::quiet_NaN());
  // A NaN priority reads back as 0.
  EXPECT_EQ(thread.GetPriority(), 0.0f);
  thread.SetAffinity(1);
  EXPECT_EQ(thread.GetAffinity(), 1u);
}

TEST(ThreadTest, CurrentThreadIDTellsThreadsApart) {
  const ThreadID main = Thread::GetCurrentThreadID();
  EXPECT_TRUE(Thread::IsSameThread(main, Thread::GetCurrentThreadID()));
  ReportingThread thread;
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.WaitForPasses(1));
  // WaitForPasses guarantees that workerID_ was set on at least one pass before it is read.
  EXPECT_FALSE(Thread::IsSameThread(main, thread.WorkerID()));
  thread.Stop();
  thread.WaitUntilStopped();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia

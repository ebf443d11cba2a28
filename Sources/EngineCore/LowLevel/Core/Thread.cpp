/*
 * Runs a derived class's Run on a detached pthread and lets other threads steer it through four
 * atomic flags. Start claims running_ and spawns SystemEntry, which calls ThreadEntry. Stop,
 * RequestSleep and Wake change the flags under the object's mutex_, while the worker parks on
 * condition_ in SleepIfRequested until Wake or Stop clears sleeping_. When Run returns,
 * ThreadEntry publishes running_ as false under the process-wide gStateMutex and broadcasts
 * gStoppedCondition, which WaitUntilStopped and the destructor block on.
 */
#include "LowLevel/Core/Thread.h"

#include <cstdint>
#include <cstring>

#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {
// Process-wide state. Statically initialised and never destroyed, so a
// detached thread that outlives static destruction at exit still finds them.
pthread_mutex_t gStateMutex = PTHREAD_MUTEX_INITIALIZER;
// Broadcast whenever a thread publishes that it stopped.
pthread_cond_t gStoppedCondition = PTHREAD_COND_INITIALIZER;
// Incremented on entry to ThreadEntry and decremented on exit, even when ThreadEntry is called
// directly rather than through Start.
std::atomic<int> gRunningThreadCount{0};
// The engine thread whose Run executes on this system thread, if any.
thread_local Thread* tCurrentThread = nullptr;
}  // namespace

Thread::Thread() { pthread_cond_init(&condition_, nullptr); }

Thread::~Thread() {
  // From inside its own Run the thread cannot wait for itself to stop, so destruction there skips
  // the stop and the wait.
  if (IsRunning() && tCurrentThread != this) {
    Stop();
    WaitUntilStopped();
  }
  pthread_cond_destroy(&condition_);
}

bool Thread::Start() {
  bool wasRunning = false;
  // Claims running_ before the system thread exists, so concurrent Start calls spawn at most one
  // thread; a losing caller returns true.
  if (!running_.compare_exchange_strong(wasRunning, true, std::memory_order_acq_rel)) return true;

  mutex_.Lock();
  sleeping_.store(false);
  sleepRequested_.store(false);
  stopRequested_.store(false);
  mutex_.Unlock();

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  const int error = pthread_create(&handle, &attributes, &Thread::SystemEntry, this);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    Log::ErrorF(kLogNone, "Cannot start thread %s (error %d)", name_, error);
    // Rolling back under gStateMutex with a broadcast wakes any WaitUntilStopped caller that saw
    // running_ briefly true.
    pthread_mutex_lock(&gStateMutex);
    running_.store(false, std::memory_order_release);
    pthread_cond_broadcast(&gStoppedCondition);
    pthread_mutex_unlock(&gStateMutex);
    return false;
  }
  return true;
}

void Thread::Stop() {
  mutex_.Lock();
  stopRequested_.store(true);
  sleepRequested_.store(false);
  if (sleeping_.load()) {
    sleeping_.store(false);
    pthread_cond_signal(&condition_);
  }
  mutex_.Unlock();
}

void Thread::RequestSleep() {
  mutex_.Lock();
  if (!sleeping_.load() && !stopRequested_.load()) sleepRequested_.store(true);
  mutex_.Unlock();
}

void Thread::SleepIfRequested() {
  mutex_.Lock();
  if (!stopRequested_.load() && sleepRequested_.load() && !sleeping_.load()) {
    // The wait loop absorbs spurious wakeups; only Wake or Stop, which clear sleeping_ and signal,
    // end it.
    sleeping_.store(true);
    sleepRequested_.store(false);
    while (sleeping_.load()) pthread_cond_wait(&condition_, mutex_.GetNativeHandle());
  }
  mutex_.Unlock();
}

void Thread::Wake() {
  mutex_.Lock();
  sleepRequested_.store(false);
  if (sleeping_.load()) {
    sleeping_.store(false);
    pthread_cond_signal(&condition_);
  }
  mutex_.Unlock();
}

void Thread::WaitUntilStopped() {
  pthread_mutex_lock(&gStateMutex);
  while (running_.load(std::memory_order_acquire)) pthread_cond_wait(&gStoppedCondition, &gStateMutex);
  pthread_mutex_unlock(&gStateMutex);
}

void Thread::SetName(const char* name) {
  if (!name) name = "";
  // A longer name is cut to its first 63 characters; strncpy writes no terminator then, so the
  // last byte is set by hand.
  std::strncpy(name_, name, kNameCapacity - 1);
  name_[kNameCapacity - 1] = '\0';
}

void Thread::SetPriority(float priority) {
  // The negated >= also catches NaN: -3 becomes -1, NaN becomes 0, and 2 becomes 1 in the branch
  // below.
  if (!(priority >= -1.0f)) {
    // Below the range, or not a number at all.
    priority = priority < -1.0f ? -1.0f : 0.0f;
  } else if (priority > 1.0f) {
    priority = 1.0f;
  }
  priority_ = priority;
}

int Thread::GetRunningThreadCount() { return gRunningThreadCount.load(std::memory_order_acquire); }

ThreadID Thread::GetCurrentThreadID() { return pthread_self(); }

bool Thread::IsSameThread(ThreadID a, ThreadID b) { return pthread_equal(a, b) != 0; }

int Thread::ThreadEntry(Thread* thread) {
  if (!thread) return 0;
  gRunningThreadCount.fetch_add(1, std::memory_order_acq_rel);
  Thread* const outer = tCurrentThread;
  tCurrentThread = thread;
  const int result = thread->Run();
  tCurrentThread = outer;

  // False only when ThreadEntry ran without Start; then the flags and running_ are left untouched.
  const bool started = thread->IsRunning();
  if (started) {
    thread->mutex_.Lock();
    thread->sleeping_.store(false);
    thread->sleepRequested_.store(false);
    thread->stopRequested_.store(false);
    thread->mutex_.Unlock();
  }
  // Publishing the stop is the last touch of the object: the owner may
  // destroy it the moment it sees IsRunning turn false.
  pthread_mutex_lock(&gStateMutex);
  gRunningThreadCount.fetch_sub(1, std::memory_order_acq_rel);
  if (started) thread->running_.store(false, std::memory_order_release);
  pthread_cond_broadcast(&gStoppedCondition);
  pthread_mutex_unlock(&gStateMutex);
  return result;
}

void* Thread::SystemEntry(void* argument) {
  const int result = ThreadEntry(static_cast<Thread*>(argument));
  return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace EngineCore
}  // namespace Mirovia

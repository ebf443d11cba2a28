#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "LowLevel/Core/Mutex.h"

namespace Mirovia {
namespace EngineCore {

// Opaque identifier of a system thread; compare with Thread::IsSameThread.
using ThreadID = pthread_t;

// Base of the engine's worker threads: a detached system thread runs Run()
// until a stop is requested. Work is handed over through the derived class's
// own queues; the thread may fall asleep when idle and is woken by producers.
class Thread {
 public:
  static constexpr uint32_t kNameCapacity = 64;

  Thread();
  // Owners stop the thread first (Stop, then wait until IsRunning is false).
  // As a last resort a still running thread is stopped and waited for here,
  // but by then the derived part that Run uses is already gone.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // True at once when already running; false when the system refuses the thread.
  bool Start();
  // Asks Run to end and wakes a sleeping thread; does not wait.
  void Stop();
  // Refused while a stop is requested or the thread already sleeps.
  void RequestSleep();
  // Called by Run on the worker: blocks while a requested sleep lasts.
  void SleepIfRequested();
  void Wake();
  // Blocks the caller until Run has returned and IsRunning is false. Never
  // call it from the thread's own Run.
  void WaitUntilStopped();

  // The flags are atomic: reading them needs no lock.
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  bool IsSleeping() const { return sleeping_.load(std::memory_order_acquire); }
  bool IsSleepRequested() const { return sleepRequested_.load(std::memory_order_acquire); }
  bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }

  // Name, priority and affinity are hints for the derived class; set them
  // before Start.
  void SetName(const char* name);
  const char* GetName() const { return name_; }
  // Clamped to [-1, 1].
  void SetPriority(float priority);
  float GetPriority() const { return priority_; }
  void SetAffinity(uint32_t affinity) { affinity_ = affinity; }
  uint32_t GetAffinity() const { return affinity_; }

  // Engine threads currently inside Run.
  static int GetRunningThreadCount();
  static ThreadID GetCurrentThreadID();
  static bool IsSameThread(ThreadID a, ThreadID b);

  // The system thread's body; returns Run's result (0 for a null object).
  static int ThreadEntry(Thread* thread);

 protected:
  virtual int Run() = 0;

 private:
  static void* SystemEntry(void* argument);

  std::atomic<bool> running_{false};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> sleepRequested_{false};
  std::atomic<bool> stopRequested_{false};
  // Guards the combined flag changes; the condition's mutex.
  Mutex mutex_;
  // Lives as long as the object: the worker may still be signalled or
  // waiting on it until the moment it publishes that it stopped.
  pthread_cond_t condition_;
  float priority_ = 0.0f;
  char name_[kNameCapacity] = {};
  uint32_t affinity_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

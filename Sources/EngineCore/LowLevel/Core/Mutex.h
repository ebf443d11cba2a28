#pragma once

#include <pthread.h>

namespace Mirovia {
namespace EngineCore {

// One non-recursive POSIX mutex.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();
  // False only when another owner holds the mutex.
  bool TryLock();

  // For waiting on a condition variable with this mutex.
  pthread_mutex_t* GetNativeHandle() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace EngineCore
}  // namespace Mirovia

/*
 * Wraps one pthread mutex with default attributes, destroyed with the object; each call passes
 * straight to pthreads.
 */
#include "LowLevel/Core/Mutex.h"

#include <cerrno>

namespace Mirovia {
namespace EngineCore {

Mutex::Mutex() { pthread_mutex_init(&mutex_, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::Lock() { pthread_mutex_lock(&mutex_); }

void Mutex::Unlock() { pthread_mutex_unlock(&mutex_); }

bool Mutex::TryLock() { return pthread_mutex_trylock(&mutex_) != EBUSY; }

}  // namespace EngineCore
}  // namespace Mirovia

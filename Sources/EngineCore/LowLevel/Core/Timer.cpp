#include "LowLevel/Core/Timer.h"

#include <sys/time.h>

#include <atomic>

namespace Mirovia {
namespace EngineCore {

namespace {
std::atomic<bool> gClockPrepared{false};
}  // namespace

Timer::Timer() {
  gClockPrepared.store(true);
  Reset();
}

void Timer::Reset() {
  timeval now;
  gettimeofday(&now, nullptr);
  startSeconds_ = now.tv_sec;
  startMicroseconds_ = static_cast<int32_t>(now.tv_usec);
  elapsed_ = 0.0f;
}

void Timer::Update() {
  timeval now;
  gettimeofday(&now, nullptr);
  // Differences first, so the large day-time values do not eat the precision.
  const double seconds = double(int64_t(now.tv_sec) - startSeconds_) +
                         double(int64_t(now.tv_usec) - startMicroseconds_) * 0.000001;
  elapsed_ = static_cast<float>(seconds);
}

bool Timer::IsClockPrepared() { return gClockPrepared.load(); }

}  // namespace EngineCore
}  // namespace Mirovia

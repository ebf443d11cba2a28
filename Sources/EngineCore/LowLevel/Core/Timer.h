#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// Wall-clock stopwatch: Update measures from the last Reset.
class Timer {
 public:
  // Prepares the platform clock on first use and starts the timer.
  Timer();

  void Reset();
  void Update();
  float GetElapsed() const { return elapsed_; }

  static bool IsClockPrepared();

 private:
  float elapsed_ = 0.0f;
  // 64 bits: day-time seconds outgrow 32 bits in 2038.
  int64_t startSeconds_ = 0;
  int32_t startMicroseconds_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia

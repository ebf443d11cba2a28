#include "LowLevel/Core/Timer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Mirovia {
namespace EngineCore {
namespace {

using WallClock = std::chrono::system_clock;

double SecondsSince(WallClock::time_point start) {
  return std::chrono::duration<double>(WallClock::now() - start).count();
}

// Busy-waits (no sleep) until the wall clock has moved on by `seconds`.
void LetTimePass(double seconds) {
  const auto start = WallClock::now();
  while (SecondsSince(start) < seconds) {
  }
}

TEST(TimerTest, ElapsedGrowsFromTheSameStartUntilReset) {
  Timer timer;
  EXPECT_TRUE(Timer::IsClockPrepared());
  EXPECT_EQ(timer.GetElapsed(), 0.0f);
  const auto start = WallClock::now();

  LetTimePass(0.003);
  timer.Update();
  const float first = timer.GetElapsed();
  const double firstBound = SecondsSince(start);
  LetTimePass(0.003);
  timer.Update();
  const float second = timer.GetElapsed();
  const double secondBound = SecondsSince(start);

  // The timer started before `start` and was read before each bound; allow
  // for the microsecond grain of the day-time clock.
  EXPECT_GE(first, 0.003f - 1e-6f);
  EXPECT_LE(first, firstBound + 0.001);
  EXPECT_GE(second, first + 0.003f - 2e-6f);
  EXPECT_LE(second, secondBound + 0.001);

  timer.Reset();
  EXPECT_EQ(timer.GetElapsed(), 0.0f);
  timer.Update();
  EXPECT_LT(timer.GetElapsed(), second);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia

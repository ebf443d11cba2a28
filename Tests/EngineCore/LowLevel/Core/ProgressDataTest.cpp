#include "LowLevel/Core/ProgressData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Engine = Mirovia::EngineCore;
using Engine::ProgressData;

namespace {

TEST(ProgressDataTest, StopGoesToTheInnermostChild) {
  ProgressData outer;
  ProgressData middle;
  ProgressData inner;
  EXPECT_FALSE(outer.IsStopRequested());

  outer.GetChildren().Add(&middle);
  outer.GetChildren().Add(&inner);
  outer.RequestStop();
  EXPECT_TRUE(inner.IsStopRequested());
  EXPECT_FALSE(middle.IsStopRequested());
  EXPECT_FALSE(outer.IsStopRequested());

  // A reset forgets the children and the stop request.
  outer.SetCurrent(12);
  outer.Reset();
  EXPECT_EQ(outer.GetChildren().GetCount(), 0u);
  EXPECT_EQ(outer.GetCurrent(), 0u);
  outer.RequestStop();
  EXPECT_TRUE(outer.IsStopRequested());
  outer.Reset();
  EXPECT_FALSE(outer.IsStopRequested());
}

// A stop request waits until the owner has finished its update.
TEST(ProgressDataTest, RequestStopWaitsWhileBusy) {
  ProgressData record;
  record.SetBusy(true);
  std::atomic<bool> started{false};
  std::thread requester([&] {
    started = true;
    record.RequestStop();
  });
  while (!started) std::this_thread::yield();
  // No early return while the requester runs: it must be joined.
  bool stoppedWhileBusy = false;
  for (int i = 0; i < 1000 && !stoppedWhileBusy; ++i) {
    std::this_thread::yield();
    stoppedWhileBusy = record.IsStopRequested();
  }
  EXPECT_FALSE(stoppedWhileBusy);
  record.SetBusy(false);
  requester.join();
  EXPECT_TRUE(record.IsStopRequested());
}

}  // namespace

#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// A cheap value scattered around a base: base + spread·u with u in [−1, 1],
// the mean of three xorshift draws (so values near base are the most likely).
// Main thread only.
class RandomSpread {
 public:
  static constexpr uint32_t kInitialState = 0x92D68CA2u;

  static float Compute(float base, float spread);
  // The processor set-up reseeds from the clock. 0 would stall the
  // generator, so it selects the initial state instead.
  static void SetState(uint32_t state);
  static uint32_t GetState();
};

}  // namespace EngineCore
}  // namespace Mirovia

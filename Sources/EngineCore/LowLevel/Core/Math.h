#pragma once

#include <cstdint>

#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// Start-up processor detection, the engine's random generators and the
// planar polygon area. The generators are process-wide and main thread only.
class Math {
 public:
  // Park-Miller minimal standard generator.
  static constexpr uint32_t kRandomMultiplier = 16807u;
  static constexpr uint32_t kRandomModulus = 2147483647u;  // 2^31 - 1

  // Logs the detected processor features and seeds both generators from the
  // clock; returns 1.
  static int Init();

  // The next value of generator A as a float in [0, 1).
  static float Random();
  // The next value of generator A, in 1 .. 2^31 - 2; it becomes the seed.
  static uint32_t NextRandomInteger();

  // A seed is taken modulo 2^31 - 1, and 0 becomes 1: the generator has no
  // other fixed point there.
  static void SetRandomSeed(uint32_t seed);
  static uint32_t GetRandomSeed();
  // The second generator's state, kept for the parts that save and restore it.
  static void SetRandomSeedB(uint32_t seed);
  static uint32_t GetRandomSeedB();

  // Area of a planar polygon (Newell's method); 0 without points.
  static float ComputePolygonArea(const Vector3* points, uint32_t count);
};

}  // namespace EngineCore
}  // namespace Mirovia

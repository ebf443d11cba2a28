/*
 * One global xorshift state feeds every call; each Compute advances it three steps and averages
 * values built from the four consecutive states.
 */
#include "LowLevel/Core/RandomSpread.h"

namespace Mirovia {
namespace EngineCore {

namespace {

uint32_t gState = RandomSpread::kInitialState;

uint32_t Step(uint32_t s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

float Scaled(uint32_t a, uint32_t b) {
  // The wrapped sum of two states, read as a signed 32-bit value and scaled to about −1 to 1.
  return static_cast<float>(static_cast<int32_t>(a + b)) * (1.0f / 2147483647.0f);
}

}  // namespace

float RandomSpread::Compute(float base, float spread) {
  const uint32_t s0 = gState;
  const uint32_t s1 = Step(s0);
  const uint32_t s2 = Step(s1);
  const uint32_t s3 = Step(s2);
  gState = s3;
  const float u = (Scaled(s0, s1) + Scaled(s1, s2) + Scaled(s2, s3)) / 3.0f;
  return base + spread * u;
}

// Zero is a fixed point of Step.
void RandomSpread::SetState(uint32_t state) { gState = state ? state : kInitialState; }

uint32_t RandomSpread::GetState() { return gState; }

}  // namespace EngineCore
}  // namespace Mirovia

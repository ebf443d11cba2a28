/*
 * Checks RandomSpread against an independent model. The test writes a Python program that replays
 * the xorshift generator for three seed, base and spread cases and runs it through the numpy
 * oracle. It then compares every draw, and the state left after each draw, with the generator's
 * own output. The generator state is global, so the test saves it first and restores it at the
 * end.
 */
#include "LowLevel/Core/RandomSpread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NumpyOracle.h"

using namespace Mirovia::EngineCore;

TEST(RandomSpread, FollowsTheXorshiftSequence) {
  const uint32_t saved = RandomSpread::GetState();
  const uint32_t seeds[] = {1u, 0xDEADBEEFu, RandomSpread::kInitialState};
  const float bases[] = {0.0f, 10.0f, -3.0f};
  const float spreads[] = {1.0f, 2.5f, 0.0f};
  const int draws = 50;
  std::string program = "cases = [\n";
  for (int i = 0; i < 3; ++i) {
    program += "  (" + std::to_string(seeds[i]) + ", " + MiroviaNumpyOracle::Literal(bases[i]) + ", " +
               MiroviaNumpyOracle::Literal(spreads[i]) + "),\n";
  }
  program += "]\ndraws = " + std::to_string(draws) + "\n";
  // Each draw advances the state three xorshift steps (shifts 13, 17, 5) and averages the three
  // pairwise sums of the four states. Each sum is wrapped to a signed 32-bit value and divided by
  // 2^31 − 1.
  program +=
      "def step(s):\n"
      "    s ^= (s << 13) & 0xFFFFFFFF\n"
      "    s ^= s >> 17\n"
      "    s ^= (s << 5) & 0xFFFFFFFF\n"
      "    return s\n"
      "def signed(v):\n"
      "    v &= 0xFFFFFFFF\n"
      "    return v - (1 << 32) if v >= (1 << 31) else v\n"
      "for seed, base, spread in cases:\n"
      "    s = seed\n"
      "    for _ in range(draws):\n"
      "        s0 = s; s1 = step(s0); s2 = step(s1); s3 = step(s2); s = s3\n"
      "        u = sum(signed(a + b) / 2147483647.0 for a, b in ((s0, s1), (s1, s2), (s2, s3))) / 3.0\n"
      "        emit([base + spread * u, s])\n";
  std::vector<double> values;
  std::string error;
  ASSERT_TRUE(MiroviaNumpyOracle::Run(program, values, error)) << error;
  // Each draw emits two values, the spread value and then the new state, so the reader is consumed
  // in that order: 3 cases × 50 draws × 2 = 300 values.
  MiroviaNumpyOracle::Reader expected(values);
  for (int i = 0; i < 3; ++i) {
    RandomSpread::SetState(seeds[i]);
    for (int d = 0; d < draws; ++d) {
      const float value = RandomSpread::Compute(bases[i], spreads[i]);
      // The tolerance grows with the spread, so a spread of 2.5 allows 3.5e-6.
      EXPECT_NEAR(value, expected.Next(), 1e-6 * (1.0 + spreads[i])) << "seed " << seeds[i] << " draw " << d;
      // The lower bound allows a little slack because the most negative sum, −2^31, divided by
      // 2^31 − 1 falls just below −1.
      EXPECT_GE(value, bases[i] - spreads[i] * 1.0000001f);
      EXPECT_LE(value, bases[i] + spreads[i]);
      EXPECT_EQ(RandomSpread::GetState(), static_cast<uint32_t>(expected.Next()));
    }
  }
  EXPECT_TRUE(expected.AtEnd());

  // 0 would stall the generator: it selects the starting state instead.
  RandomSpread::SetState(0);
  EXPECT_EQ(RandomSpread::GetState(), RandomSpread::kInitialState);
  RandomSpread::SetState(saved);
}

/*
 * Tests the engine math module. It covers the multiplicative generator with multiplier 16807 and
 * modulus 2^31 - 1 that Math keeps in a global seed, how seeds are reduced, and how draws map to
 * floats. It also covers Math::Init's CPU report and clock seeding, and Newell's polygon area.
 * DirectNext computes each step with 64-bit arithmetic so the engine's steps can be compared value
 * for value. The generator state is shared, so every random test sets the seed before drawing.
 */
#include "LowLevel/Core/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "LowLevel/Core/CPUFeatures.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {
namespace {

constexpr uint64_t kModulus = 2147483647u;

// The generator by its definition, with 64-bit arithmetic instead of
// Schrage's decomposition.
uint32_t DirectNext(uint32_t seed) { return static_cast<uint32_t>(uint64_t(seed) * 16807u % kModulus); }

TEST(MathRandomTest, SeedOneGivesTheMinimalStandardSequence) {
  // A seed of 0 would keep the product at 0 forever, so it is stored as 1. The first draw is then
  // 16807, and Random divides it by 2^31.
  Math::SetRandomSeed(0);
  EXPECT_EQ(Math::GetRandomSeed(), 1u);
  EXPECT_EQ(Math::Random(), 16807.0f / 2147483648.0f);
  EXPECT_EQ(Math::GetRandomSeed(), 16807u);

  Math::SetRandomSeed(1);
  uint32_t value = 0;
  // Ten thousand steps from seed 1 must land on this fixed value.
  for (int i = 0; i < 10000; ++i) value = Math::NextRandomInteger();
  EXPECT_EQ(value, 1043618065u);
}

TEST(MathRandomTest, SchrageStepsMatchTheDirectProduct) {
  // q + 1: quotient 1, remainder 1.
  Math::SetRandomSeed(127774u);
  // Schrage's form is 16807·(s mod q) − 2836·(s div q) with q = 127773. For s = 127774 that is
  // 16807·1 − 2836·1, a positive result, so no modulus is added back.
  EXPECT_EQ(Math::NextRandomInteger(), 16807u - 2836u);

  std::mt19937 random(99);
  // The seeds next to q and near the top of the range drive the Schrage difference to both signs.
  std::vector<uint32_t> seeds = {1, 2, 127772, 127773, 127774, 2147483645u, 2147483646u};
  for (int i = 0; i < 200; ++i) seeds.push_back(1 + random() % (kModulus - 1));
  for (uint32_t seed : seeds) {
    Math::SetRandomSeed(seed);
    uint32_t expected = seed;
    for (int step = 0; step < 50; ++step) {
      expected = DirectNext(expected);
      ASSERT_EQ(Math::NextRandomInteger(), expected) << "seed " << seed << " step " << step;
    }
  }
}

TEST(MathRandomTest, SeedsAreReducedSoTheGeneratorNeverSticks) {
  struct Case {
    uint32_t seed, stored;
  };
  // Every seed at or above the modulus in this table ends up stored as 1, so the generator never
  // starts from 0.
  const Case cases[] = {{0, 1}, {5, 5}, {2147483646u, 2147483646u}, {2147483647u, 1}, {2147483648u, 1},
                        {4294967294u, 1}, {4294967295u, 1}};
  for (const Case& c : cases) {
    Math::SetRandomSeed(c.seed);
    EXPECT_EQ(Math::GetRandomSeed(), c.stored) << c.seed;
    const uint32_t next = Math::NextRandomInteger();
    EXPECT_GE(next, 1u);
    EXPECT_LT(next, kModulus);
    // A generator stuck on a fixed point would return the same value twice.
    EXPECT_NE(Math::NextRandomInteger(), next);
  }
  // Seed B gets the same zero guard and stores other small values as given.
  Math::SetRandomSeedB(0);
  EXPECT_EQ(Math::GetRandomSeedB(), 1u);
  Math::SetRandomSeedB(77);
  EXPECT_EQ(Math::GetRandomSeedB(), 77u);
}

TEST(MathRandomTest, RandomStaysBelowOneForTheLargestValue) {
  // The seed whose successor is 2^31 - 2, the largest value of the
  // generator: (m - 1) / 16807 mod m, the inverse by Fermat's little theorem.
  uint64_t inverse = 1, base = 16807, exponent = kModulus - 2;
  for (; exponent; exponent >>= 1, base = base * base % kModulus) {
    if (exponent & 1) inverse = inverse * base % kModulus;
  }
  // Multiplying m − 1 by the inverse gives the seed that DirectNext sends to m − 1.
  const uint32_t seed = static_cast<uint32_t>((kModulus - 1) * inverse % kModulus);
  ASSERT_EQ(DirectNext(seed), kModulus - 1);
  Math::SetRandomSeed(seed);
  const float value = Math::Random();
  EXPECT_LT(value, 1.0f);
  // (2^31 − 2) / 2^31 divided plainly in float rounds to 1.0, so this checks that the top value
  // still maps below 1.
  EXPECT_GT(value, 0.99999f);

  Math::SetRandomSeed(12345);
  for (int i = 0; i < 10000; ++i) {
    const float r = Math::Random();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
}

std::vector<std::string> gMessages;
// The log sink for Math::Init; every message is expected in category 0.
void CaptureMessage(int category, const char* text) {
  EXPECT_EQ(category, 0);
  gMessages.push_back(text);
}

TEST(MathInitTest, ReportsNeonOnlyAndSeedsFromTheClock) {
  // Pins the build's feature report: no VFPU, NEON present.
  EXPECT_EQ(CPUHasVFPU(), 0);
  EXPECT_EQ(CPUHasNEON(), 1);

  gMessages.clear();
  Log::SetMessageCallback(CaptureMessage);
  // The clock is read and masked to 31 bits on both sides of Init, bracketing the reading that
  // Init seeds from.
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu;
  EXPECT_EQ(Math::Init(), 1);
  const uint32_t after = static_cast<uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu;
  Log::SetMessageCallback(nullptr);

  EXPECT_EQ(gMessages, std::vector<std::string>{"NEON Processor detected. Using fast math function"});
  EXPECT_GE(Math::GetRandomSeedB(), before);
  EXPECT_LE(Math::GetRandomSeedB(), after);
  // Seed A is the clock reading stepped 8 times.
  bool matched = false;
  // Every second in the window is tried, since the clock can tick during Init.
  for (uint32_t t = before; t <= after && !matched; ++t) {
    uint32_t s = t;
    for (int i = 0; i < 8; ++i) s = DirectNext(s);
    matched = s == Math::GetRandomSeed();
  }
  EXPECT_TRUE(matched);
}

TEST(MathPolygonTest, NewellAreaOfPlanarPolygons) {
  // A square of side 2 tilted about the x axis: still area 4.
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  struct Case {
    const char* name;
    std::vector<Vector3> points;
    float area;
  };
  // The area does not depend on orientation, plane or winding. Two points or fewer enclose nothing
  // and give 0.
  const Case cases[] = {
      {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1.0f},
      {"unit square clockwise", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 1.0f},
      {"right triangle in the xz plane", {{0, 0, 0}, {4, 0, 0}, {0, 0, 3}}, 6.0f},
      {"tilted square", {{0, 0, 0}, {2, 0, 0}, {2, 2 * c, 2 * s}, {0, 2 * c, 2 * s}}, 4.0f},
      {"L shape", {{0, 0, 5}, {2, 0, 5}, {2, 1, 5}, {1, 1, 5}, {1, 2, 5}, {0, 2, 5}}, 3.0f},
      {"segment", {{0, 0, 0}, {1, 1, 1}}, 0.0f},
      {"point", {{3, 4, 5}}, 0.0f},
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(Math::ComputePolygonArea(k.points.data(), static_cast<uint32_t>(k.points.size())), k.area, 1e-5f)
        << k.name;
  }
  // A null pointer or a zero count returns 0.
  EXPECT_EQ(Math::ComputePolygonArea(nullptr, 4), 0.0f);
  const Vector3 one(1, 2, 3);
  EXPECT_EQ(Math::ComputePolygonArea(&one, 0), 0.0f);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia

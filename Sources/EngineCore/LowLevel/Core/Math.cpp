#include "LowLevel/Core/Math.h"

#include <cmath>
#include <ctime>

#include "LowLevel/Core/CPUFeatures.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/RandomSpread.h"

namespace Mirovia {
namespace EngineCore {

namespace {
// Schrage's decomposition of the modulus: m = a * q + r.
constexpr uint32_t kSchrageQuotient = 127773u;
constexpr uint32_t kSchrageRemainder = 2836u;

uint32_t gSeedA = 1;
uint32_t gSeedB = 1;

uint32_t SecondsSeed() {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) & 0x7FFFFFFFu);
}

// CPUHasSSE and CPUHasVFP are the probes of this class; VFPU and NEON are
// the runtime's.
int CPUHasSSE() { return CPUFeatures::kHasSSE ? 1 : 0; }
int CPUHasVFP() { return CPUFeatures::kHasVFP ? 1 : 0; }
}  // namespace

int Math::Init() {
  if (CPUHasSSE()) Log::Message(kLogNone, "SSE Processor detected. Using fast math function");
  if (CPUHasVFP()) Log::Message(kLogNone, "VFP Processor detected. Using fast math function");
  if (CPUHasVFPU()) Log::Message(kLogNone, "VFPU Processor detected. Using fast math function");
  if (CPUHasNEON()) Log::Message(kLogNone, "NEON Processor detected. Using fast math function");

  SetRandomSeed(SecondsSeed());
  SetRandomSeedB(SecondsSeed());
  for (int i = 0; i < 8; ++i) NextRandomInteger();
  // The spread generator follows the clock too, so effects differ per run.
  RandomSpread::SetState(SecondsSeed());
  return 1;
}

uint32_t Math::NextRandomInteger() {
  const uint32_t s = gSeedA;
  int64_t next;
  if (s > kSchrageQuotient) {
    next = int64_t(kRandomMultiplier) * (s % kSchrageQuotient) - int64_t(kSchrageRemainder) * (s / kSchrageQuotient);
    if (next < 1) next += kRandomModulus;
  } else {
    next = int64_t(kRandomMultiplier) * s % kRandomModulus;
  }
  gSeedA = static_cast<uint32_t>(next);
  return gSeedA;
}

float Math::Random() {
  // The top values round up to 1.0f in single precision; keep them below.
  const float value = static_cast<float>(NextRandomInteger()) * (1.0f / 2147483648.0f);
  return value < 1.0f ? value : 0x1.fffffep-1f;
}

void Math::SetRandomSeed(uint32_t seed) {
  seed %= kRandomModulus;
  gSeedA = seed ? seed : 1;
}

uint32_t Math::GetRandomSeed() { return gSeedA; }

void Math::SetRandomSeedB(uint32_t seed) { gSeedB = seed ? seed : 1; }

uint32_t Math::GetRandomSeedB() { return gSeedB; }

float Math::ComputePolygonArea(const Vector3* points, uint32_t count) {
  if (!points || count == 0) return 0.0f;
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const Vector3& a = points[i];
    const Vector3& b = points[i == 0 ? count - 1 : i - 1];
    sx += 0.5f * (a.x - b.x) * (a.y + b.y);
    sy += 0.5f * (a.z - b.z) * (a.x + b.x);
    sz += 0.5f * (a.y - b.y) * (a.z + b.z);
  }
  return std::sqrt(sx * sx + sy * sy + sz * sz);
}

}  // namespace EngineCore
}  // namespace Mirovia

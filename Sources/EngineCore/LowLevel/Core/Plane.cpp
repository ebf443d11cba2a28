/*
 * Rescales a plane so its normal has unit length, making GetDistance a true signed distance.
 */
#include "LowLevel/Core/Plane.h"

#include <cmath>

namespace Mirovia {
namespace EngineCore {

void Plane::Normalize() {
  const float squaredLength = a * a + b * b + c * c;
  if (std::fabs(squaredLength - 1.0f) < 1e-6f) {
    return;
  }
  const float factor = squaredLength > 1e-10f ? 1.0f / std::sqrt(squaredLength) : 0.0f;
  a *= factor;
  b *= factor;
  c *= factor;
  d *= factor;
}

}  // namespace EngineCore
}  // namespace Mirovia

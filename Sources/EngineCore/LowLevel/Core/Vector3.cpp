/*
 * Holds the Vector3 math that needs a square root; Normalize scales by the inverse length or
 * zeroes a vector that is nearly zero.
 */
#include "LowLevel/Core/Vector3.h"

#include <cmath>

namespace Mirovia {
namespace EngineCore {

float Vector3::GetLength() const { return std::sqrt(GetSquaredLength()); }

void Vector3::Normalize() {
  const float squaredLength = GetSquaredLength();
  // A vector of (0, 0, 2) gets factor 0.5.
  const float factor = squaredLength > 1e-10f ? 1.0f / std::sqrt(squaredLength) : 0.0f;
  x *= factor;
  y *= factor;
  z *= factor;
}

}  // namespace EngineCore
}  // namespace Mirovia

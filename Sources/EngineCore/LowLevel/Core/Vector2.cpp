/*
 * Holds the Vector2 math that needs a square root; Normalize divides by the length unless the
 * vector is nearly zero.
 */
#include "LowLevel/Core/Vector2.h"

#include <cmath>

namespace Mirovia {
namespace EngineCore {

float Vector2::GetLength() const { return std::sqrt(GetSquaredLength()); }

void Vector2::Normalize() {
  const float squaredLength = GetSquaredLength();
  // For (3, 4) the squared length is 25, so the factor is 0.2 and the result is (0.6, 0.8).
  const float factor = squaredLength > 1e-10f ? 1.0f / std::sqrt(squaredLength) : 0.0f;
  x *= factor;
  y *= factor;
}

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

class Sphere {
 public:
  Vector3 center;
  float radius = 0.0f;

  Sphere() = default;
  Sphere(const Vector3& centerValue, float radiusValue) : center(centerValue), radius(radiusValue) {}

  // Inside or on the surface.
  bool Contains(const Vector3& p) const { return (p - center).GetSquaredLength() <= radius * radius; }
};

}  // namespace EngineCore
}  // namespace Mirovia

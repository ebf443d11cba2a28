#pragma once

#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// The plane a·x + b·y + c·z + d = 0; (a, b, c) is its normal.
class Plane {
 public:
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 0.0f;

  Plane() = default;
  Plane(float aValue, float bValue, float cValue, float dValue) : a(aValue), b(bValue), c(cValue), d(dValue) {}
  // The plane through point with the given normal.
  static Plane FromNormalAndPoint(const Vector3& normal, const Vector3& point) {
    return Plane(normal.x, normal.y, normal.z, -normal.Dot(point));
  }

  Vector3 GetNormal() const { return Vector3(a, b, c); }
  // Signed distance when the normal is unit length.
  float GetDistance(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
  // Strictly in front: a point on the plane is not.
  bool IsInFront(const Vector3& p) const { return GetDistance(p) > 0.0f; }

  // Makes the normal unit length and scales d alike. A normal already within
  // 1e-6 of unit length (squared) is left alone; a degenerate one becomes
  // (0, 0, 0, 0), in front of which nothing lies.
  void Normalize();
};

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

#include <cstdint>

#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// A rotation {x, y, z, w}, identity (0, 0, 0, 1). Rotating v by q is q*·v·q,
// the same as v × Matrix44::CreateRotation(q) with row vectors, and the
// rotation that applies a first and then b is a·b. Angles are radians.
class Quaternion {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  Quaternion() = default;
  Quaternion(float xValue, float yValue, float zValue, float wValue) : x(xValue), y(yValue), z(zValue), w(wValue) {}

  static Quaternion Identity() { return Quaternion(); }
  void SetIdentity() { *this = Quaternion(); }
  // x, y and z zero (of either sign) and |w| exactly 1.
  bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }

  // Hamilton product.
  Quaternion operator*(const Quaternion& q) const {
    return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                      w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z);
  }
  Quaternion& operator*=(const Quaternion& q) { return *this = *this * q; }
  Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
  bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const Quaternion& q) const { return !(*this == q); }

  Quaternion GetConjugate() const { return Quaternion(-x, -y, -z, w); }
  float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
  float GetSquaredNorm() const { return Dot(*this); }
  // Divides by the norm when the squared norm exceeds 1e-6, else leaves it.
  void Normalize();

  // q*·v·q, and its inverse q·v·q*.
  Vector3 RotateVector(const Vector3& v) const;
  Vector3 InverseRotateVector(const Vector3& v) const;

  // The rotation whose matrix has these rows.
  void SetFromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
  // An axis shorter than 1e-3 gives the identity; any other is normalised.
  void SetFromAxisAngle(const Vector3& axis, float angle);
  // qy(y)·qz(z)·qx(x): about the fixed axes, Y first, then Z, then X.
  void SetFromEulerAngles(float xAngle, float yAngle, float zAngle);
  // The inverse of SetFromEulerAngles; near the poles (Z = ±π/2) X is 0.
  void GetEulerAngles(float& xAngle, float& yAngle, float& zAngle) const;
  // qz(roll)·qx(pitch)·qy(yaw); pitch and roll below 1e-6 are skipped.
  void SetFromEulerAnglesYXZ(float yaw, float pitch, float roll);

  // Three signed 16-bit values; w is rebuilt as the non-negative root.
  void Compress(int16_t out[3]) const;
  void Decompress(const int16_t in[3]);

  // Spherical interpolation along the shorter arc (linear when the two are
  // nearly equal); the result is not renormalised.
  static Quaternion Interpolate(const Quaternion& from, const Quaternion& to, float t);
};

}  // namespace EngineCore
}  // namespace Mirovia

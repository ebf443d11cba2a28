#pragma once

#include <cstdint>

#include "LowLevel/Core/Plane.h"
#include "LowLevel/Core/Quaternion.h"
#include "LowLevel/Core/Vector2.h"
#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// A 4×4 transform stored row by row for row vectors: a point is (x, y, z, 1) × M,
// a direction (x, y, z, 0) × M. Rows 0 to 2 are the images of the X, Y and Z
// axes, row 3 the translation. A × B applies A first, then B.
//
// The Create* constructors write all 16 elements.
class Matrix44 {
 public:
  float m[4][4];

  // The identity.
  Matrix44();
  explicit Matrix44(const float elements[16]);

  static Matrix44 Identity() { return Matrix44(); }
  void SetIdentity();
  bool IsIdentity() const;
  bool operator==(const Matrix44& o) const;
  bool operator!=(const Matrix44& o) const { return !(*this == o); }

  // this × o: applies this first, then o.
  Matrix44 operator*(const Matrix44& o) const;
  // out = b × a, the transform that applies b first and then a. out may alias
  // a or b.
  static void Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);

  // (p, 1) × m divided by the resulting w, unless w is exactly 0 (a point on
  // the camera plane comes back undivided).
  static void TransformPoint(Vector3& out, const Matrix44& m, const Vector3& point);
  // (p, 1) × m without the w division.
  Vector3 TransformAffinePoint(const Vector3& p) const;
  // (v, 0) × m: rows 0 to 2 only.
  Vector3 TransformDirection(const Vector3& v) const;
  // (x, y, z, w) × m, in place.
  void TransformVector4(float v[4]) const;
  // Strided arrays of Vector3 (source and destination may be the same array).
  void TransformDirections(uint32_t count, const void* source, uint32_t sourceStride, void* destination,
                           uint32_t destinationStride) const;
  void TransformAffinePoints(uint32_t count, const void* source, uint32_t sourceStride, void* destination,
                             uint32_t destinationStride) const;

  Vector3 GetRow(int r) const { return Vector3(m[r][0], m[r][1], m[r][2]); }
  void SetRow(int r, const Vector3& v) {
    m[r][0] = v.x;
    m[r][1] = v.y;
    m[r][2] = v.z;
  }
  Vector3 GetTranslation() const { return GetRow(3); }
  void SetTranslation(const Vector3& t) { SetRow(3, t); }
  Matrix44 GetTransposed() const;

  // Gauss–Jordan with partial pivoting, no tolerance. On an exactly zero pivot
  // returns false and leaves the matrix unchanged.
  bool Invert();
  bool SetInverse(const Matrix44& source);

  // R(q): the rotation of q in rows 0 to 2, row 3 = (0, 0, 0, 1).
  void CreateRotation(const Quaternion& q);
  void CreateTranslationRotation(const Vector3& translation, const Quaternion& q);
  // The 3×3 block B becomes R(q) × B (the rotation acts first, in the
  // matrix's local frame); row 3 and column 3 are kept.
  void Rotate(const Quaternion& q);
  // Block S × H × R(q), row 3 = translation. Shear x adds x times the X row to
  // the Y row, y adds y times the X row to the Z row, z adds z times the (new)
  // Y row to the Z row.
  void CreateTransfo(const Vector3& translation, const Quaternion& rotation, const Vector3& scale,
                     const Vector3& shear);
  // The inverse of CreateTransfo; a scale component below 1e-6 in magnitude
  // has the reciprocal 0.
  void CreateTransfoInv(const Vector3& translation, const Quaternion& rotation, const Vector3& scale,
                        const Vector3& shear);
  // Splits the matrix into the values CreateTransfo takes. False when
  // |m[3][3]| < 1e-6. A mirrored block comes back with negated scales.
  bool Decompose(Vector3& translation, Quaternion& rotation, Vector3& scale, Vector3& shear) const;

  // Rows: s·scale.x, u·scale.y, f·scale.z, eye, with f = normalise(eye − target),
  // s = up × f, u = f × s: the +Z axis points away from the target.
  void CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up, const Vector3& scale);
  // Keeps the Y row on axis and turns about it toward the target.
  void CreateLookAtAroundAxis(const Vector3& position, const Vector3& target, const Vector3& axis,
                              const Vector3& scale);

  // Projections: clip (x, y, z, w) = (p, 1) × M with w = −z, looking down −Z.
  void CreateFrustumProjection(float left, float right, float bottom, float top, float nearDistance,
                               float farDistance);
  // a2 is the vertical half-angle and a2 / a1 the width-to-height ratio.
  // Depth runs from −1 to 1, or 0 to 1 with zeroToOne.
  void CreatePerspectiveProjection(float a1, float a2, float nearDistance, float farDistance, bool zeroToOne);
  // The part [x0, x1] × [y0, y1] (fractions from the left and bottom) of the
  // full perspective window.
  void CreatePerspectiveProjectionWindow(float a1, float a2, float nearDistance, float farDistance, float x0,
                                         float y0, float x1, float y1);
  void CreateStereoPerspectiveProjection(float a1, float a2, float nearDistance, float farDistance,
                                         float eyeOffset, float focalDistance);
  // An extent below 1e-6 gives a 0 scale on that axis.
  void CreateOrthographicProjection(const Vector2& min, const Vector2& max, float nearDistance, float farDistance,
                                    bool zeroToOne);
  // The matrix that, applied after projection, moves the near plane onto
  // clipPlane (given in the projection's input space). False, leaving the
  // identity, when projection cannot be inverted.
  bool CreateObliqueClip(const Matrix44& projection, const Plane& clipPlane, bool shift);
};

}  // namespace EngineCore
}  // namespace Mirovia

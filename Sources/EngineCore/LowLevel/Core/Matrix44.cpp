/*
 * Builds and applies 4×4 row-vector transforms, including quaternion rotations,
 * translation–rotation–scale–shear compositions and their inverses and decompositions, look-at
 * frames, and projections. WriteRotationBlock fills the 3×3 block for both
 * CreateTranslationRotation and Rotate. CreateTransfoInv and Decompose mirror CreateTransfo's
 * shear order. They use SafeReciprocal so that a vanishing scale yields 0 rather than infinity.
 * Invert does Gauss–Jordan elimination on a scratch copy, which SetInverse and CreateObliqueClip
 * rely on. Strided Vector3 arrays pass through TransformStrided.
 */
#include "LowLevel/Core/Matrix44.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Mirovia {
namespace EngineCore {

namespace {

// Magnitudes below 1e-6 give 0 instead of a huge or infinite value; for example, 1e-7 gives 0 and
// 0.5 gives 2.
float SafeReciprocal(float value) { return std::fabs(value) < 1e-6f ? 0.0f : 1.0f / value; }

// R(q) into the 3×3 block; the identity quaternion is taken as is.
void WriteRotationBlock(float m[4][4], const Quaternion& q) {
  if (q.IsIdentity()) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        m[r][c] = r == c ? 1.0f : 0.0f;
      }
    }
    return;
  }
  // Scaling by 2 / |q|² makes a non-unit quaternion give the same rotation as its normalised form;
  // for a unit quaternion, e is 2.
  const float e = 2.0f / q.GetSquaredNorm();
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Only the 3×3 block is written. Callers set row and column 3 themselves, or leave them as they
  // are.
  m[0][0] = 1.0f - e * (yy + zz);
  m[0][1] = e * (xy - wz);
  m[0][2] = e * (xz + wy);
  m[1][0] = e * (xy + wz);
  m[1][1] = 1.0f - e * (xx + zz);
  m[1][2] = e * (yz - wx);
  m[2][0] = e * (xz - wy);
  m[2][1] = e * (yz + wx);
  m[2][2] = 1.0f - e * (xx + yy);
}

Vector3 LoadVector3(const void* p) {
  float v[3];
  // memcpy reads through a byte address, so strided elements need no float alignment.
  std::memcpy(v, p, sizeof(v));
  return Vector3(v[0], v[1], v[2]);
}

void StoreVector3(void* p, const Vector3& v) {
  const float values[3] = {v.x, v.y, v.z};
  std::memcpy(p, values, sizeof(values));
}

// Applies transform to count Vector3 of a strided array; source and
// destination may be the same array.
template <typename Op>
void TransformStrided(uint32_t count, const void* source, uint32_t sourceStride, void* destination,
                      uint32_t destinationStride, Op transform) {
  if (!source || !destination) {
    return;
  }
  const uint8_t* from = static_cast<const uint8_t*>(source);
  uint8_t* to = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) {
    // Each element is read completely before its result is stored, which lets the source and
    // destination be one array. The size_t cast keeps i * stride from wrapping in 32 bits.
    StoreVector3(to + static_cast<size_t>(i) * destinationStride,
                 transform(LoadVector3(from + static_cast<size_t>(i) * sourceStride)));
  }
}

}  // namespace

Matrix44::Matrix44() { SetIdentity(); }

Matrix44::Matrix44(const float elements[16]) { std::memcpy(m, elements, sizeof(m)); }

void Matrix44::SetIdentity() {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      m[r][c] = r == c ? 1.0f : 0.0f;
    }
  }
}

// Compares exactly, so a matrix that is off by rounding is not reported as the identity.
bool Matrix44::IsIdentity() const { return *this == Matrix44(); }

bool Matrix44::operator==(const Matrix44& o) const {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (m[r][c] != o.m[r][c]) {
        return false;
      }
    }
  }
  return true;
}

Matrix44 Matrix44::operator*(const Matrix44& o) const {
  Matrix44 result;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      result.m[r][c] = m[r][0] * o.m[0][c] + m[r][1] * o.m[1][c] + m[r][2] * o.m[2][c] + m[r][3] * o.m[3][c];
    }
  }
  return result;
}

// The product is built in a temporary before it is assigned, which is why out may alias a or b.
void Matrix44::Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b) { out = b * a; }

void Matrix44::TransformPoint(Vector3& out, const Matrix44& m, const Vector3& point) {
  float v[4] = {point.x, point.y, point.z, 1.0f};
  m.TransformVector4(v);
  // Only an exact 0 skips the division; a w that is merely tiny still divides.
  if (v[3] != 0.0f) {
    const float inverseW = 1.0f / v[3];
    out = Vector3(v[0] * inverseW, v[1] * inverseW, v[2] * inverseW);
  } else {
    out = Vector3(v[0], v[1], v[2]);
  }
}

// Column 3 is ignored, so a projective matrix gives the undivided, affine result.
Vector3 Matrix44::TransformAffinePoint(const Vector3& p) const {
  return Vector3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                 p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                 p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

Vector3 Matrix44::TransformDirection(const Vector3& v) const {
  return Vector3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                 v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

void Matrix44::TransformVector4(float v[4]) const {
  float result[4];
  for (int c = 0; c < 4; ++c) {
    result[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + v[3] * m[3][c];
  }
  // The result is buffered, because every output component reads all of v.
  std::memcpy(v, result, sizeof(result));
}

void Matrix44::TransformDirections(uint32_t count, const void* source, uint32_t sourceStride, void* destination,
                                   uint32_t destinationStride) const {
  TransformStrided(count, source, sourceStride, destination, destinationStride,
                   [this](const Vector3& v) { return TransformDirection(v); });
}

void Matrix44::TransformAffinePoints(uint32_t count, const void* source, uint32_t sourceStride, void* destination,
                                     uint32_t destinationStride) const {
  TransformStrided(count, source, sourceStride, destination, destinationStride,
                   [this](const Vector3& p) { return TransformAffinePoint(p); });
}

Matrix44 Matrix44::GetTransposed() const {
  Matrix44 t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      t.m[r][c] = m[c][r];
    }
  }
  return t;
}

bool Matrix44::Invert() {
  // Eliminates on the transpose: row i is column i of the matrix, augmented by
  // identity row i. A zero column is then a zero row, which elimination keeps
  // exactly zero, so such a matrix is always reported singular.
  float rows[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      rows[i][j] = m[j][i];
      rows[i][4 + j] = i == j ? 1.0f : 0.0f;
    }
  }
  for (int column = 0; column < 4; ++column) {
    int pivotRow = column;
    // The pivot magnitudes are compared in double. No tolerance is applied: only an exactly zero
    // column below the diagonal fails.
    double largest = std::fabs(static_cast<double>(rows[column][column]));
    for (int r = column + 1; r < 4; ++r) {
      const double candidate = std::fabs(static_cast<double>(rows[r][column]));
      if (candidate > largest) {
        largest = candidate;
        pivotRow = r;
      }
    }
    // m has not been written yet, so on failure it keeps its original values.
    if (largest == 0.0) {
      return false;
    }
    if (pivotRow != column) {
      for (int j = 0; j < 8; ++j) {
        std::swap(rows[pivotRow][j], rows[column][j]);
      }
    }
    // The pivot row is normalised and then eliminated from every other row, both above and below
    // it, so the left half turns into the identity.
    const float inversePivot = 1.0f / rows[column][column];
    for (int j = 0; j < 8; ++j) {
      rows[column][j] *= inversePivot;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == column) {
        continue;
      }
      const float factor = rows[r][column];
      if (factor == 0.0f) {
        continue;
      }
      for (int j = 0; j < 8; ++j) {
        rows[r][j] -= factor * rows[column][j];
      }
    }
  }
  // The right half is the inverse of the transpose: transpose it back.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The inverse of the transpose is the transpose of the inverse, so element (i, j) of the
      // right half belongs in m[j][i].
      m[j][i] = rows[i][4 + j];
    }
  }
  return true;
}

bool Matrix44::SetInverse(const Matrix44& source) {
  *this = source;
  // When inversion fails, this matrix holds an unchanged copy of source.
  return Invert();
}

void Matrix44::CreateRotation(const Quaternion& q) { CreateTranslationRotation(Vector3(), q); }

void Matrix44::CreateTranslationRotation(const Vector3& translation, const Quaternion& q) {
  WriteRotationBlock(m, q);
  // Column 3 becomes (0, 0, 0, 1), so the result is affine.
  m[0][3] = m[1][3] = m[2][3] = 0.0f;
  m[3][0] = translation.x;
  m[3][1] = translation.y;
  m[3][2] = translation.z;
  m[3][3] = 1.0f;
}

void Matrix44::Rotate(const Quaternion& q) {
  if (q.IsIdentity()) {
    return;
  }
  float rotation[4][4];
  WriteRotationBlock(rotation, q);
  float block[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The new block is gathered in a buffer, because every entry reads all three of the old
      // rows.
      block[r][c] = rotation[r][0] * m[0][c] + rotation[r][1] * m[1][c] + rotation[r][2] * m[2][c];
    }
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m[r][c] = block[r][c];
    }
  }
}

void Matrix44::CreateTransfo(const Vector3& translation, const Quaternion& rotation, const Vector3& scale,
                             const Vector3& shear) {
  CreateTranslationRotation(translation, rotation);
  // The shears are applied in the order x, y, z, and z uses the Y row after shear x has changed
  // it. With shear (1, 0, 1), r1 = Y + X and r2 = Z + Y + X.
  Vector3 r0 = GetRow(0), r1 = GetRow(1), r2 = GetRow(2);
  if (std::fabs(shear.x) >= 1e-6f) {
    r1 += r0 * shear.x;
  }
  if (std::fabs(shear.y) >= 1e-6f) {
    r2 += r0 * shear.y;
  }
  if (std::fabs(shear.z) >= 1e-6f) {
    r2 += r1 * shear.z;
  }
  // Scale comes after shear, so the shear amounts are measured in unscaled row lengths.
  SetRow(0, r0 * scale.x);
  SetRow(1, r1 * scale.y);
  SetRow(2, r2 * scale.z);
}

void Matrix44::CreateTransfoInv(const Vector3& translation, const Quaternion& rotation, const Vector3& scale,
                                const Vector3& shear) {
  // (S × H × R)⁻¹ = Rᵀ × H⁻¹ × S⁻¹; start from H⁻¹ × S⁻¹ and let Rotate put
  // Rᵀ in front. The shears CreateTransfo skips are skipped here too.
  const float hx = std::fabs(shear.x) >= 1e-6f ? shear.x : 0.0f;
  const float hy = std::fabs(shear.y) >= 1e-6f ? shear.y : 0.0f;
  const float hz = std::fabs(shear.z) >= 1e-6f ? shear.z : 0.0f;
  const float ix = SafeReciprocal(scale.x), iy = SafeReciprocal(scale.y), iz = SafeReciprocal(scale.z);
  SetIdentity();
  m[0][0] = ix;
  // H is unit lower-triangular with row 2 equal to (hy + hz·hx, hz, 1). Its inverse has −hx, −hy
  // and −hz below the diagonal, because the hz·hx term cancels. Each column c is then multiplied
  // by the reciprocal scale for c.
  m[1][0] = -hx * ix;
  m[1][1] = iy;
  m[2][0] = -hy * ix;
  m[2][1] = -hz * iy;
  m[2][2] = iz;
  // R of the conjugate is the transpose of R(q) for any nonzero q, since WriteRotationBlock
  // divides by the norm.
  Rotate(rotation.GetConjugate());
  // From p' = p·B + t it follows that p = p'·B⁻¹ − t·B⁻¹, so the translation row is −t times the
  // finished block.
  const Vector3 t = TransformDirection(translation);
  m[3][0] = -t.x;
  m[3][1] = -t.y;
  m[3][2] = -t.z;
  m[3][3] = 1.0f;
}

bool Matrix44::Decompose(Vector3& translation, Quaternion& rotation, Vector3& scale, Vector3& shear) const {
  if (std::fabs(m[3][3]) < 1e-6f) {
    return false;
  }
  // Dividing by m[3][3] makes a homogeneously scaled matrix decompose the same way as its
  // normalised form.
  const float inverseW = 1.0f / m[3][3];
  translation = GetRow(3) * inverseW;
  Vector3 r0 = GetRow(0) * inverseW, r1 = GetRow(1) * inverseW, r2 = GetRow(2) * inverseW;

  Vector3 s, h;
  s.x = r0.GetLength();
  r0.Normalize();

  // Gram–Schmidt over the rows. For example, take a matrix made with identity rotation, scale (1,
  // 2, 1) and shear x = 0.5. It has r1 = (1, 2, 0), h.x = 1, the remainder (0, 2, 0) and s.y = 2,
  // so h.x becomes 0.5.
  h.x = r0.Dot(r1);
  r1 -= r0 * h.x;
  s.y = r1.GetLength();
  r1.Normalize();
  // A vanishing scale has no direction to measure the shear against: the
  // shear is 0 then, as CreateTransfoInv takes 0 for such a reciprocal.
  h.x *= SafeReciprocal(s.y);

  h.y = r0.Dot(r2);
  r2 -= r0 * h.y;
  h.z = r1.Dot(r2);
  r2 -= r1 * h.z;
  s.z = r2.GetLength();
  r2.Normalize();
  const float inverseSz = SafeReciprocal(s.z);
  h.y *= inverseSz;
  h.z *= inverseSz;
  // The Z row was built as Z + (y + z·x)·X + z·Y: take the cross term out so
  // that CreateTransfo rebuilds this matrix.
  h.y -= h.z * h.x;

  // A negative triple product means the block is mirrored. Negating the scales together with the
  // rows leaves each product s·r the same, and gives SetFromAxes a right-handed frame.
  if (r0.Dot(r1.Cross(r2)) < 0.0f) {
    s = -s;
    r0 = -r0;
    r1 = -r1;
    r2 = -r2;
  }
  rotation.SetFromAxes(r0, r1, r2);
  scale = s;
  shear = h;
  return true;
}

void Matrix44::CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up, const Vector3& scale) {
  const Vector3 f = (eye - target).GetNormalized();
  const Vector3 s = up.Cross(f);
  const Vector3 u = f.Cross(s);
  SetIdentity();
  SetRow(0, s * scale.x);
  SetRow(1, u * scale.y);
  SetRow(2, f * scale.z);
  // The translation row is eye, so the matrix places the local frame at eye.
  SetRow(3, eye);
}

void Matrix44::CreateLookAtAroundAxis(const Vector3& position, const Vector3& target, const Vector3& axis,
                                      const Vector3& scale) {
  const Vector3 d = position - target;
  // The Y row is the axis as passed in, not normalised. The Z row, x × axis, is perpendicular to
  // the axis, on the same side as d.
  const Vector3 x = axis.Cross(d).GetNormalized();
  SetIdentity();
  SetRow(0, x * scale.x);
  SetRow(1, axis * scale.y);
  SetRow(2, x.Cross(axis) * scale.z);
  SetRow(3, position);
}

void Matrix44::CreateFrustumProjection(float left, float right, float bottom, float top, float nearDistance,
                                       float farDistance) {
  // Every entry that is not set stays 0, including m[3][3], which gives w = −z through m[2][3].
  std::memset(m, 0, sizeof(m));
  m[0][0] = 2.0f * nearDistance / (right - left);
  m[1][1] = 2.0f * nearDistance / (top - bottom);
  m[2][0] = (right + left) / (right - left);
  m[2][1] = (top + bottom) / (top - bottom);
  // Depth z = −near maps to −1 and z = −far maps to 1. With near 1 and far 3, m[2][2] = −2 and
  // m[3][2] = −3; then z = −1 gives −1 / 1 and z = −3 gives 3 / 3.
  m[2][2] = -(farDistance + nearDistance) / (farDistance - nearDistance);
  m[2][3] = -1.0f;
  m[3][2] = -2.0f * farDistance * nearDistance / (farDistance - nearDistance);
}

void Matrix44::CreatePerspectiveProjection(float a1, float a2, float nearDistance, float farDistance,
                                           bool zeroToOne) {
  std::memset(m, 0, sizeof(m));
  const float t = std::tan(a2);
  m[1][1] = 1.0f / t;
  // m[0][0] is m[1][1] divided by the ratio a2 / a1.
  m[0][0] = a1 / (a2 * t);
  m[2][3] = -1.0f;
  const float depth = farDistance - nearDistance;
  if (zeroToOne) {
    // Depth z = −near maps to 0 and z = −far to f / f = 1.
    m[2][2] = -farDistance / depth;
    m[3][2] = -nearDistance * farDistance / depth;
  } else {
    m[2][2] = -(farDistance + nearDistance) / depth;
    m[3][2] = -2.0f * nearDistance * farDistance / depth;
  }
}

void Matrix44::CreatePerspectiveProjectionWindow(float a1, float a2, float nearDistance, float farDistance,
                                                 float x0, float y0, float x1, float y1) {
  const float h = nearDistance * std::tan(a2);
  // h and w are the half-height and half-width of the near window. A fraction of 0 maps to −w and
  // 1 maps to w, so x0 = 0.5 and x1 = 1 select [0, w].
  const float w = h * (a2 / a1);
  CreateFrustumProjection(-w + 2.0f * w * x0, -w + 2.0f * w * x1, -h + 2.0f * h * y0, -h + 2.0f * h * y1,
                          nearDistance, farDistance);
}

void Matrix44::CreateStereoPerspectiveProjection(float a1, float a2, float nearDistance, float farDistance,
                                                 float eyeOffset, float focalDistance) {
  const float h = nearDistance * std::tan(a2);
  const float w = h * (a2 / a1);
  // The window shifts by eyeOffset · near / focal; near 1, focal 10 and offset 0.5 shift it by
  // 0.05. When the focal distance is below near, the full offset is used.
  const float k = focalDistance >= nearDistance ? nearDistance / focalDistance : 1.0f;
  CreateFrustumProjection(-w - eyeOffset * k, w - eyeOffset * k, -h, h, nearDistance, farDistance);
}

void Matrix44::CreateOrthographicProjection(const Vector2& min, const Vector2& max, float nearDistance,
                                            float farDistance, bool zeroToOne) {
  std::memset(m, 0, sizeof(m));
  const float inverseWidth = SafeReciprocal(max.x - min.x);
  const float inverseHeight = SafeReciprocal(max.y - min.y);
  const float inverseDepth = SafeReciprocal(farDistance - nearDistance);
  m[0][0] = 2.0f * inverseWidth;
  // Maps min to −1 and max to 1; with min 0 and max 4, x = 0 gives −1 and x = 4 gives 1.
  m[3][0] = -(min.x + max.x) * inverseWidth;
  m[1][1] = 2.0f * inverseHeight;
  m[3][1] = -(min.y + max.y) * inverseHeight;
  if (zeroToOne) {
    // z = −near maps to 0 and z = −far maps to 1.
    m[2][2] = -inverseDepth;
    m[3][2] = -nearDistance * inverseDepth;
  } else {
    m[2][2] = -2.0f * inverseDepth;
    m[3][2] = -(nearDistance + farDistance) * inverseDepth;
  }
  m[3][3] = 1.0f;
}

bool Matrix44::CreateObliqueClip(const Matrix44& projection, const Plane& clipPlane, bool shift) {
  // Set before the inversion, so a failed inversion leaves the identity.
  SetIdentity();
  Matrix44 inverse;
  if (!inverse.SetInverse(projection)) {
    return false;
  }
  // The plane as a column, taken into clip space: q = P⁻¹ × c.
  const float c[4] = {clipPlane.a, clipPlane.b, clipPlane.c, clipPlane.d};
  float q[4];
  for (int j = 0; j < 4; ++j) {
    // Row j of the inverse dotted with the plane, so the inverse is applied to the plane as a
    // column.
    q[j] = inverse.m[j][0] * c[0] + inverse.m[j][1] * c[1] + inverse.m[j][2] * c[2] + inverse.m[j][3] * c[3];
  }
  // q is scaled so that |q[2]| = 1 whenever q[2] is not near 0. It is then negated if needed to
  // make q[2] non-negative.
  if (std::fabs(q[2]) > 1e-6f) {
    const float factor = 1.0f / std::fabs(q[2]);
    for (float& v : q) {
      v *= factor;
    }
  }
  if (q[2] < 0.0f) {
    for (float& v : q) {
      v = -v;
    }
  }
  float last = q[3] - 1.0f;
  if (last < 0.0f && shift) {
    last += 1.0f;
  }
  // Only column 2 changes from the identity: it becomes (q0, q1, q2, last).
  m[0][2] = q[0];
  m[1][2] = q[1];
  m[2][2] = q[2];
  m[3][2] = last;
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia

/*
 * Builds rotations from axes, axis-angle and Euler angles, reads Euler angles back, rotates
 * vectors, packs to 16 bits and interpolates. Compress and Decompress pair up through the
 * convention that w is never negative.
 */
#include "LowLevel/Core/Quaternion.h"

#include <cmath>

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;

int16_t CompressComponent(float value) {
  // Components of a quaternion that is not unit length can leave the 16-bit
  // range; clamp them rather than convert out of range.
  const float scaled = value * 32767.0f;
  // The negated test also catches NaN, which then maps to 0 rather than the lower bound.
  if (!(scaled > -32767.0f)) {
    return scaled != scaled ? 0 : -32767;
  }
  if (scaled > 32767.0f) {
    return 32767;
  }
  // The cast truncates toward zero, so 0.5 packs as 16383.
  return static_cast<int16_t>(scaled);
}

}  // namespace

void Quaternion::Normalize() {
  const float squaredNorm = GetSquaredNorm();
  // Near-zero quaternions are left untouched instead of being blown up by a tiny divisor.
  if (squaredNorm > 1e-6f) {
    const float factor = 1.0f / std::sqrt(squaredNorm);
    x *= factor;
    y *= factor;
    z *= factor;
    w *= factor;
  }
}

Vector3 Quaternion::RotateVector(const Vector3& v) const {
  const Quaternion r = GetConjugate() * Quaternion(v.x, v.y, v.z, 0.0f) * *this;
  return Vector3(r.x, r.y, r.z);
}

Vector3 Quaternion::InverseRotateVector(const Vector3& v) const {
  const Quaternion r = *this * Quaternion(v.x, v.y, v.z, 0.0f) * GetConjugate();
  return Vector3(r.x, r.y, r.z);
}

void Quaternion::SetFromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) {
  const Vector3* rows[3] = {&xAxis, &yAxis, &zAxis};
  auto m = [&rows](int r, int c) { return (*rows[r])[c]; };
  const float trace = m(0, 0) + m(1, 1) + m(2, 2);
  // A positive trace makes w the largest term; for identity rows the trace is 3, s is 2, w is 1
  // and x, y, z come out 0.
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f);
    const float f = 0.5f / s;
    w = s * 0.5f;
    x = (m(2, 1) - m(1, 2)) * f;
    y = (m(0, 2) - m(2, 0)) * f;
    z = (m(1, 0) - m(0, 1)) * f;
    return;
  }
  // Otherwise build from the largest diagonal element, which keeps s away from zero.
  int i = m(1, 1) > m(0, 0) ? 1 : 0;
  if (m(2, 2) > m(i, i)) {
    i = 2;
  }
  // j and k are the next axes cyclically, e.g. i = 2 gives j = 0 and k = 1.
  const int j = (i + 1) % 3;
  const int k = (j + 1) % 3;
  // The largest diagonal element keeps the radicand at 1 or more.
  const float s = std::sqrt(m(i, i) - (m(j, j) + m(k, k)) + 1.0f);
  const float f = 0.5f / s;
  float* components[3] = {&x, &y, &z};
  *components[i] = s * 0.5f;
  w = (m(k, j) - m(j, k)) * f;
  *components[j] = (m(j, i) + m(i, j)) * f;
  *components[k] = (m(k, i) + m(i, k)) * f;
}

void Quaternion::SetFromAxisAngle(const Vector3& axis, float angle) {
  const float squaredLength = axis.GetSquaredLength();
  // The negated test sends a NaN length to the identity too.
  if (!(squaredLength > 1e-6f)) {
    SetIdentity();
    return;
  }
  float s = std::sin(angle * 0.5f);
  // An axis already unit length within 1e-6 skips the square root.
  if (std::fabs(squaredLength - 1.0f) >= 1e-6f) {
    s /= std::sqrt(squaredLength);
  }
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
  w = std::cos(angle * 0.5f);
}

void Quaternion::SetFromEulerAngles(float xAngle, float yAngle, float zAngle) {
  const float sx = std::sin(xAngle * 0.5f), cx = std::cos(xAngle * 0.5f);
  const float sy = std::sin(yAngle * 0.5f), cy = std::cos(yAngle * 0.5f);
  const float sz = std::sin(zAngle * 0.5f), cz = std::cos(zAngle * 0.5f);
  x = sx * cy * cz + cx * sy * sz;
  y = cx * sy * cz + sx * cy * sz;
  z = cx * cy * sz - sx * sy * cz;
  w = cx * cy * cz - sx * sy * sz;
}

void Quaternion::GetEulerAngles(float& xAngle, float& yAngle, float& zAngle) const {
  const float n = GetSquaredNorm();
  if (n == 0.0f) {
    // No rotation to read; the formulas below would divide 0 by 0.
    xAngle = yAngle = zAngle = 0.0f;
    return;
  }
  const float t = x * y + z * w;
  // Comparing t with 0.49999·n rather than 0.49999 lets a quaternion that is not unit length be
  // read without normalising it.
  if (t > 0.49999f * n) {
    xAngle = 0.0f;
    yAngle = 2.0f * std::atan2(x, w);
    zAngle = kHalfPi;
    return;
  }
  if (t < -0.49999f * n) {
    xAngle = 0.0f;
    yAngle = -2.0f * std::atan2(x, w);
    zAngle = -kHalfPi;
    return;
  }
  xAngle = std::atan2(2.0f * (x * w - y * z), w * w - x * x + y * y - z * z);
  yAngle = std::atan2(2.0f * (y * w - x * z), w * w + x * x - y * y - z * z);
  // Past the two pole checks, 2t/n stays within the domain of asin.
  zAngle = std::asin(2.0f * t / n);
}

void Quaternion::SetFromEulerAnglesYXZ(float yaw, float pitch, float roll) {
  *this = Quaternion(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
  if (std::fabs(pitch) >= 1e-6f) {
    *this = Quaternion(std::sin(pitch * 0.5f), 0.0f, 0.0f, std::cos(pitch * 0.5f)) * *this;
  }
  if (std::fabs(roll) >= 1e-6f) {
    *this = Quaternion(0.0f, 0.0f, std::sin(roll * 0.5f), std::cos(roll * 0.5f)) * *this;
  }
}

void Quaternion::Compress(int16_t out[3]) const {
  // q and −q are the same rotation, so flipping to w ≥ 0 lets Decompress rebuild w as the
  // non-negative root.
  const float sign = w < 0.0f ? -1.0f : 1.0f;
  out[0] = CompressComponent(sign * x);
  out[1] = CompressComponent(sign * y);
  out[2] = CompressComponent(sign * z);
}

void Quaternion::Decompress(const int16_t in[3]) {
  x = in[0] / 32767.0f;
  y = in[1] / 32767.0f;
  z = in[2] / 32767.0f;
  // Rounding can push x² + y² + z² past 1; w is then 0, never negative.
  const float radicand = 1.0f - x * x - y * y - z * z;
  w = radicand > 0.0f ? std::sqrt(radicand) : 0.0f;
}

Quaternion Quaternion::Interpolate(const Quaternion& from, const Quaternion& to, float t) {
  float cosine = from.Dot(to);
  Quaternion target = to;
  // A negative dot means the long way round; negating the target takes the shorter arc.
  if (cosine < 0.0f) {
    target = -to;
    cosine = -cosine;
  }
  float weightFrom = 1.0f - t;
  float weightTo = t;
  // Near-equal inputs keep the linear weights to avoid dividing by a sine near 0; for θ = π/2 and
  // t = 0.5 both weights are sin(π/4) ≈ 0.707.
  if (1.0f - cosine > 1e-6f) {
    const float theta = std::acos(cosine);
    const float sine = std::sin(theta);
    weightFrom = std::sin((1.0f - t) * theta) / sine;
    weightTo = std::sin(t * theta) / sine;
  }
  return Quaternion(from.x * weightFrom + target.x * weightTo, from.y * weightFrom + target.y * weightTo,
                    from.z * weightFrom + target.z * weightTo, from.w * weightFrom + target.w * weightTo);
}

}  // namespace EngineCore
}  // namespace Mirovia

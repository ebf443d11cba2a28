#pragma once

namespace Mirovia {
namespace EngineCore {

// A 3D point or direction. Whether a matrix's translation applies is chosen by
// the operation that transforms it, never by the type.
class Vector3 {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Vector3() = default;
  Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

  Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
  Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
  Vector3 operator-() const { return Vector3(-x, -y, -z); }
  Vector3 operator*(float f) const { return Vector3(x * f, y * f, z * f); }
  Vector3& operator+=(const Vector3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  Vector3& operator-=(const Vector3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  Vector3& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const Vector3& v) const { return !(*this == v); }

  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
  Vector3 Cross(const Vector3& v) const { return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
  // Componentwise product.
  Vector3 Scale(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
  float GetSquaredLength() const { return x * x + y * y + z * z; }
  float GetLength() const;

  // Unit length, or (0, 0, 0) when the squared length is 1e-10 or less, so a
  // degenerate vector never turns into NaN.
  void Normalize();
  Vector3 GetNormalized() const {
    Vector3 v(*this);
    v.Normalize();
    return v;
  }
};

}  // namespace EngineCore
}  // namespace Mirovia

#pragma once

namespace Mirovia {
namespace EngineCore {

// A 2D point or direction: screen positions, sticks, texture coordinates.
class Vector2 {
 public:
  float x = 0.0f;
  float y = 0.0f;

  Vector2() = default;
  Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

  Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
  Vector2 operator-(const Vector2& v) const { return Vector2(x - v.x, y - v.y); }
  Vector2 operator-() const { return Vector2(-x, -y); }
  Vector2 operator*(float f) const { return Vector2(x * f, y * f); }
  Vector2& operator+=(const Vector2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  Vector2& operator-=(const Vector2& v) {
    x -= v.x;
    y -= v.y;
    return *this;
  }
  Vector2& operator*=(float f) {
    x *= f;
    y *= f;
    return *this;
  }
  bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const Vector2& v) const { return !(*this == v); }

  float Dot(const Vector2& v) const { return x * v.x + y * v.y; }
  float GetSquaredLength() const { return x * x + y * y; }
  float GetLength() const;
  // Unit length, or (0, 0) when the vector is too short to have a direction.
  void Normalize();
};

}  // namespace EngineCore
}  // namespace Mirovia

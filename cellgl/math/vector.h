#pragma once
// Two- and three-component single-precision vectors. The components are the only members, so a
// pointer to a vector can be handed to GL calls that take two or three floats.

namespace cellgl {

class Vector2 {
 public:
  float x, y;

  // Leaves the components unset.
  Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  Vector2& operator+=(const Vector2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  Vector2& operator*=(float f) {
    x *= f;
    y *= f;
    return *this;
  }
  Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
  Vector2 operator/(float f) const { return Vector2(x / f, y / f); }
  // Componentwise product.
  Vector2 operator*(const Vector2& v) const { return Vector2(x * v.x, y * v.y); }
  Vector2 operator*(float f) const { return Vector2(f * x, f * y); }

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  float length() const;
  float lengthSq() const { return x * x + y * y; }

  // A vector of length len in the direction of a random point of [-1, 1]^2 outside the disc of
  // radius 0.01; draws x then y, and again while the pair is that near the origin.
  static Vector2 getRandomVector(float len);

  static const Vector2 zero;
  static const Vector2 one;
};

class Vector3 {
 public:
  float x, y, z;

  // Leaves the components unset.
  Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  Vector3& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  Vector3& operator/=(float f) {
    x /= f;
    y /= f;
    z /= f;
    return *this;
  }

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  float length() const;
  float lengthSq() const { return x * x + y * y + z * z; }

  // Divides by the length; a zero vector is left as it is.
  Vector3& normalize();
  // A component below lo becomes lo, else one above hi becomes hi.
  Vector3& clamp(float lo, float hi);

  // As Vector2::getRandomVector, drawing x, y, z and rejecting the ball of radius 0.01.
  static Vector3 getRandomVector(float len);

  static const Vector3 zero;
  static const Vector3 one;
};

}  // namespace cellgl

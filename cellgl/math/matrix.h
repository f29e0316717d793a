#pragma once
// A four-component vector and 3 x 3 and 4 x 4 single-precision matrices. The components are the
// only members, so each converts to a pointer GL calls can take (glUniform4fv, glUniformMatrix*fv).

namespace cellgl {

struct Vector4 {
  float x, y, z, w;

  Vector4() : x(0), y(0), z(0), w(0) {}
  Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  operator float*() { return &x; }
  operator const float*() const { return &x; }
};

// Three consecutive groups of three floats, handed to GL in storage order (transpose false).
struct Matrix3 {
  float m[3][3];

  Matrix3();  // identity
  explicit Matrix3(const float* values);  // nine floats in storage order

  operator float*() { return &m[0][0]; }
  operator const float*() const { return &m[0][0]; }
};

// Four consecutive groups of four floats, handed to GL in storage order (transpose false).
struct Matrix4 {
  float m[4][4];

  Matrix4();  // identity
  explicit Matrix4(const float* values);  // sixteen floats in storage order

  operator float*() { return &m[0][0]; }
  operator const float*() const { return &m[0][0]; }
};

}  // namespace cellgl

#include "cellgl/math/vector.h"

#include <cmath>

#include "cellgl/math/random.h"

namespace cellgl {

namespace {

// Squared length below which a drawn direction is too close to the origin to scale.
constexpr float minLengthSq = 0.0001f;

float clampComponent(float c, float lo, float hi) {
  if (c < lo)
    return lo;
  if (c > hi)
    return hi;
  return c;
}

}  // namespace

// Constant-initialised: usable by other static objects whatever the order of initialisation.
const Vector2 Vector2::zero(0.0f, 0.0f);
const Vector2 Vector2::one(1.0f, 1.0f);
const Vector3 Vector3::zero(0.0f, 0.0f, 0.0f);
const Vector3 Vector3::one(1.0f, 1.0f, 1.0f);

float Vector2::length() const {
  return static_cast<float>(std::sqrt(static_cast<double>(lengthSq())));
}

Vector2 Vector2::getRandomVector(float len) {
  Vector2 v;
  do {
    v.x = signedRandom();
    v.y = signedRandom();
  } while (v.lengthSq() < minLengthSq);
  v *= len / v.length();
  return v;
}

float Vector3::length() const {
  return static_cast<float>(std::sqrt(static_cast<double>(lengthSq())));
}

Vector3& Vector3::normalize() {
  float len = length();
  if (len != 0.0f)
    *this /= len;
  return *this;
}

Vector3& Vector3::clamp(float lo, float hi) {
  x = clampComponent(x, lo, hi);
  y = clampComponent(y, lo, hi);
  z = clampComponent(z, lo, hi);
  return *this;
}

Vector3 Vector3::getRandomVector(float len) {
  Vector3 v;
  do {
    v.x = signedRandom();
    v.y = signedRandom();
    v.z = signedRandom();
  } while (v.lengthSq() < minLengthSq);
  v *= len / v.length();
  return v;
}

}  // namespace cellgl

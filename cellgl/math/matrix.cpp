/*
 * Default construction gives identity matrices; the pointer constructors copy 9 or 16 floats, so
 * the caller keeps its array.
 */
#include "cellgl/math/matrix.h"

#include <cstring>

namespace cellgl {

Matrix3::Matrix3() : m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}} {}

Matrix3::Matrix3(const float* values) {
  std::memcpy(m, values, sizeof(m));
}

Matrix4::Matrix4() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}

Matrix4::Matrix4(const float* values) {
  std::memcpy(m, values, sizeof(m));
}

}  // namespace cellgl

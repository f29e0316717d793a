// Directions through the texel centres of cube-map faces.

#include <gtest/gtest.h>

#include "cellgl/texture/texture_utils.h"

using namespace cellgl;

namespace {

// Faces 0 to 5 are +X, -X, +Y, -Y, +Z, -Z. A texel centre lies at (2x + 1) / size - 1 across the
// face, and likewise down it: for size 4, x = 1 gives -1/4 and y = 0 gives -3/4, which on +Z
// becomes (-1/4, 3/4, 1) before normalising.
TEST(GetCubeVector, PointsThroughTexelCentres) {
  const float a = 0.81649658f;    // (1, 0.5, 0.5) normalised
  const float b = 0.40824829f;
  struct Case {
    const char* name;
    int face, size, x, y;
    Vector3 expected;
  } cases[] = {
      {"+X centre", 0, 1, 0, 0, {1, 0, 0}},
      {"-X centre", 1, 1, 0, 0, {-1, 0, 0}},
      {"+Y centre", 2, 1, 0, 0, {0, 1, 0}},
      {"-Y centre", 3, 1, 0, 0, {0, -1, 0}},
      {"+Z centre", 4, 1, 0, 0, {0, 0, 1}},
      {"-Z centre", 5, 1, 0, 0, {0, 0, -1}},
      {"+X of 2x2 at 0,0: (1, 0.5, 0.5)", 0, 2, 0, 0, {a, b, b}},
      {"+X of 2x2 at 1,0: (1, 0.5, -0.5)", 0, 2, 1, 0, {a, b, -b}},
      {"-X of 2x2 at 1,1: (-1, -0.5, 0.5)", 1, 2, 1, 1, {-a, -b, b}},
      {"+Y of 2x2 at 1,0: (0.5, 1, -0.5)", 2, 2, 1, 0, {b, a, -b}},
      {"-Y of 2x2 at 0,0: (-0.5, -1, 0.5)", 3, 2, 0, 0, {-b, -a, b}},
      {"+Z of 2x2 at 0,1: (-0.5, -0.5, 1)", 4, 2, 0, 1, {-b, -b, a}},
      {"-Z of 2x2 at 0,0: (0.5, 0.5, -1)", 5, 2, 0, 0, {b, b, -a}},
      // (1, -2/3, -2/3) and (-1/4, 3/4, 1) normalised
      {"+X of 3x3 corner texel", 0, 3, 2, 2, {0.7276069f, -0.4850713f, -0.4850713f}},
      {"+Z of 4x4, second texel", 4, 4, 1, 0, {-0.1961161f, 0.5883484f, 0.7844645f}},
  };
  for (const Case& c : cases) {
    // A start value unlike any expected one, so a component left unwritten fails.
    Vector3 v(9, 9, 9);
    getCubeVector(c.face, c.size, c.x, c.y, v);
    EXPECT_NEAR(v.x, c.expected.x, 1e-6f) << c.name;
    EXPECT_NEAR(v.y, c.expected.y, 1e-6f) << c.name;
    EXPECT_NEAR(v.z, c.expected.z, 1e-6f) << c.name;
  }
}

// The vector is input as well as output here: for a face outside 0..5 the size and texel are
// ignored and (3, 0, 4), of length 5, becomes (0.6, 0, 0.8).
TEST(GetCubeVector, AnotherFaceOnlyNormalises) {
  for (int face : {-1, 6, 100}) {
    Vector3 v(3, 0, 4);
    getCubeVector(face, 8, 1, 2, v);
    EXPECT_FLOAT_EQ(v.x, 0.6f) << face;
    EXPECT_FLOAT_EQ(v.y, 0.0f) << face;
    EXPECT_FLOAT_EQ(v.z, 0.8f) << face;
  }
}

}  // namespace

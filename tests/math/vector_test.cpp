/*
 * Checks the layout, arithmetic and random generation of Vector2 and Vector3. The plain operations
 * run as tables of results compared exactly, with small wrappers turning the modifying operators
 * into expressions that fit a table row. The random tests work on the generator's shared state:
 * they note it, draw a vector, count the draws by replaying from the noted state, and work out the
 * expected direction from the results drawn last. Since counting and replaying move that state, a
 * test must seed it again before drawing from a chosen point.
 */
#include "cellgl/math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "cellgl/math/random.h"
#include "tests/support/random_state.h"

using namespace cellgl;

namespace {

// The sizes rule out padding, so the components sit side by side and the pointer conversion tested
// below can index them.
static_assert(sizeof(Vector2) == 2 * sizeof(float), "a Vector2 is two floats");
static_assert(sizeof(Vector3) == 3 * sizeof(float), "a Vector3 is three floats");
static_assert(std::is_standard_layout_v<Vector2> && std::is_trivially_copyable_v<Vector2>);
static_assert(std::is_standard_layout_v<Vector3> && std::is_trivially_copyable_v<Vector3>);

::testing::AssertionResult same(const Vector2& got, float x, float y) {
  // Compares with no tolerance, so the tables must hold results that come out as the very float
  // written. Negative zero still equals zero.
  if (got.x == x && got.y == y)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ") instead of (" << x << ", " << y << ")";
}

::testing::AssertionResult same(const Vector3& got, float x, float y, float z) {
  if (got.x == x && got.y == y && got.z == z)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") instead of (" << x
                                       << ", " << y << ", " << z << ")";
}

// v is a copy, so the caller's vector stays as it was and the address check concerns this local
// one.
Vector2 plusAssign(Vector2 v, const Vector2& w) {
  Vector2& result = v += w;
  EXPECT_EQ(&result, &v) << "+= returns the vector itself";
  return v;
}

Vector2 timesAssign(Vector2 v, float f) {
  Vector2& result = v *= f;
  EXPECT_EQ(&result, &v) << "*= returns the vector itself";
  return v;
}

Vector3 timesAssign(Vector3 v, float f) {
  return v *= f;
}

Vector3 divideAssign(Vector3 v, float f) {
  return v /= f;
}

Vector3 normalized(Vector3 v) {
  Vector3& result = v.normalize();
  EXPECT_EQ(&result, &v);
  return v;
}

Vector3 clamped(Vector3 v, float lo, float hi) {
  Vector3& result = v.clamp(lo, hi);
  EXPECT_EQ(&result, &v);
  return v;
}

TEST(VectorTest, Vector2Operations) {
  struct Case {
    const char* name;
    Vector2 got;
    float x, y;
  };
  const Case cases[] = {
      {"constructor", Vector2(1.5f, -2.0f), 1.5f, -2.0f},
      {"componentwise product", Vector2(1, 2) * Vector2(3, 4), 3, 8},
      {"product with a float", Vector2(1, -2) * 2.5f, 2.5f, -5},
      {"quotient by a float", Vector2(3, 4) / 2, 1.5f, 2},
      {"sum", Vector2(0.25f, 1) + Vector2(0.5f, -3), 0.75f, -2},
      {"+=", plusAssign(Vector2(1, 2), Vector2(10, 20)), 11, 22},
      {"*=", timesAssign(Vector2(1, -2), -3), -3, 6},
      {"zero", Vector2::zero, 0, 0},
      {"one", Vector2::one, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(same(c.got, c.x, c.y)) << c.name;
}

TEST(VectorTest, Vector3Operations) {
  struct Case {
    const char* name;
    Vector3 got;
    float x, y, z;
  };
  // The normalize row needs 3 / 5 and 4 / 5 to come out as exactly 0.6f and 0.8f; a change in how
  // normalize rounds could break it by one last bit.
  const Case cases[] = {
      {"constructor", Vector3(1, 2, 3), 1, 2, 3},
      {"*=", timesAssign(Vector3(1, -2, 0.5f), 4), 4, -8, 2},
      {"/=", divideAssign(Vector3(1, -2, 3), 2), 0.5f, -1, 1.5f},
      {"normalize", normalized(Vector3(0, 3, 4)), 0, 0.6f, 0.8f},
      {"normalize leaves a zero vector zero", normalized(Vector3(0, 0, 0)), 0, 0, 0},
      {"clamp below and above", clamped(Vector3(-0.5f, 0.5f, 2), 0, 1), 0, 0.5f, 1},
      {"clamp keeps the bounds themselves", clamped(Vector3(0, 1, 0.25f), 0, 1), 0, 1, 0.25f},
      {"clamp to a negative range", clamped(Vector3(-3, 0, -1.5f), -2, -1), -2, -1, -1.5f},
      {"zero", Vector3::zero, 0, 0, 0},
      {"one", Vector3::one, 1, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(same(c.got, c.x, c.y, c.z)) << c.name;
}

TEST(VectorTest, Lengths) {
  struct Case {
    const char* name;
    float got;
    float expected;
  };
  // Most lengths are whole, as 4 + 9 + 36 = 49 gives 7. The root of 2 is taken in double and then
  // rounded to float.
  const Case cases[] = {
      {"Vector2(3, 4).length()", Vector2(3, 4).length(), 5},
      {"Vector2(3, 4).lengthSq()", Vector2(3, 4).lengthSq(), 25},
      {"Vector2(-3, -4).length()", Vector2(-3, -4).length(), 5},
      {"Vector2::zero.length()", Vector2::zero.length(), 0},
      {"Vector2(1, 1).length()", Vector2(1, 1).length(), static_cast<float>(std::sqrt(2.0))},
      {"Vector3(2, 3, 6).length()", Vector3(2, 3, 6).length(), 7},
      {"Vector3(2, 3, 6).lengthSq()", Vector3(2, 3, 6).lengthSq(), 49},
      {"Vector3::one.lengthSq()", Vector3::one.lengthSq(), 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(VectorTest, ConvertsToAPointerToItsComponents) {
  Vector2 v2(1, 2);
  float* p2 = v2;
  EXPECT_EQ(p2, &v2.x);
  EXPECT_EQ(p2[1], 2.0f);
  p2[0] = 7;
  EXPECT_EQ(v2.x, 7.0f);

  const Vector3 v3(4, 5, 6);
  const float* p3 = v3;
  EXPECT_EQ(p3[0], 4.0f);
  EXPECT_EQ(p3[1], 5.0f);
  EXPECT_EQ(p3[2], 6.0f);
}

// The number of draws between two generator states (up to 100).
int drawsBetween(std::uint32_t from, std::uint32_t to) {
  // Tests before each draw, so equal states give 0. This moves the shared generator: it ends at
  // the second state when that is found, and 101 draws on otherwise. The -1 fails the callers'
  // checks on the count.
  seedRandom(from);
  for (int n = 0; n <= 100; ++n) {
    if (getRandomState() == to)
      return n;
    randomInt();
  }
  return -1;
}

TEST(VectorTest, RandomVectorsHaveTheGivenLengthAndTheDrawnDirection) {
  const float lengths[] = {0.5f, 0.05f, 1.0f, 3.0f, 1000.0f};
  for (float len : lengths) {
    seedRandom(1);
    for (int i = 0; i < 1000; ++i) {
      std::uint32_t before = getRandomState();
      Vector2 v = Vector2::getRandomVector(len);
      std::uint32_t after = getRandomState();
      ASSERT_NEAR(v.length(), len, len * 1e-6f) << "vector " << i << " of length " << len;
      int draws = drawsBetween(before, after);
      // Redrawing takes a whole new pair, so the count stays even. The lower bound also keeps
      // draws - 2 below from going negative.
      ASSERT_TRUE(draws >= 2 && draws % 2 == 0) << draws << " draws for vector " << i;
      // The last pair drawn gives the direction.
      seedRandom(stateAfterDraws(before, draws - 2));
      float x = signedRandom(), y = signedRandom();
      EXPECT_NEAR(v.x, x * len / Vector2(x, y).length(), len * 1e-6f);
      EXPECT_NEAR(v.y, y * len / Vector2(x, y).length(), len * 1e-6f);
      seedRandom(after);
    }
  }
  for (float len : lengths) {
    seedRandom(1);
    for (int i = 0; i < 1000; ++i) {
      std::uint32_t before = getRandomState();
      Vector3 v = Vector3::getRandomVector(len);
      ASSERT_NEAR(v.length(), len, len * 1e-6f) << "vector " << i << " of length " << len;
      int draws = drawsBetween(before, getRandomState());
      ASSERT_TRUE(draws >= 3 && draws % 3 == 0) << draws << " draws for vector " << i;
      seedRandom(stateAfterDraws(before, draws));
    }
  }
}

// True for a rand() result whose signedRandom value lies within +-0.007 of 0.
bool nearZero(int r) {
  // signedRandom gives 2r / 32767 - 1, whose size is |2r - 32767| / 32767, and 229 / 32767 is
  // about 0.00699. The results that pass are 16269 to 16498.
  return std::abs(2 * r - 32767) <= 229;
}

TEST(VectorTest, Vector2RedrawsPairsNearTheOrigin) {
  struct Case {
    const char* name;
    int x, y;  // the first two rand() results
    bool rejected;
  };
  // The limit is x * x + y * y = 0.0001 on the signed values. 16495 gives 223 / 32767 twice, a sum
  // of about 0.0000926, which is redrawn; 16500 gives 233 / 32767 twice, about 0.000101, which is
  // kept. One component near 0 is not enough for a redraw.
  const Case cases[] = {
      {"both at the centre", 16383, 16384, true},
      {"both just inside the disc", 16495, 16495, true},
      {"both just inside, negative", 16272, 16272, true},
      {"both just outside the disc", 16500, 16500, false},
      {"x at the centre, y far", 16384, 0, false},
      {"x far, y at the centre", 32767, 16383, false},
  };
  for (const Case& c : cases) {
    std::optional<std::uint32_t> state = findStateBefore(c.x, [&] { return randomInt() == c.y; });
    ASSERT_TRUE(state) << c.name;
    // The pair drawn after the first one, which the rows above rely on being far from 0.
    seedRandom(stateAfterDraws(*state, 2));
    float x = signedRandom(), y = signedRandom();
    // If this pair were also too near the origin, a third would be drawn and the count of 4 below
    // would not hold.
    ASSERT_GE(x * x + y * y, 0.0001f) << c.name;

    seedRandom(*state);
    Vector2 v = Vector2::getRandomVector(0.5f);
    EXPECT_EQ(drawsBetween(*state, getRandomState()), c.rejected ? 4 : 2) << c.name;
    EXPECT_NEAR(v.length(), 0.5f, 1e-6f) << c.name;
    if (c.rejected) {
      float scale = 0.5f / Vector2(x, y).length();
      EXPECT_NEAR(v.x, x * scale, 1e-6f) << c.name;
      EXPECT_NEAR(v.y, y * scale, 1e-6f) << c.name;
    }
  }
}

TEST(VectorTest, Vector3RedrawsTriplesNearTheOrigin) {
  // Fixing x at 16384, or 1 / 32767, leaves room for the other two: their squares add up to at
  // most 2 * (229 / 32767)^2, about 0.0000977, still under 0.0001. Three components at the edge of
  // nearZero would reach about 0.000147 and the triple could be kept.
  std::optional<std::uint32_t> state = findStateBefore(16384, [] {
    int y = randomInt();
    return nearZero(y) && nearZero(randomInt());
  });
  ASSERT_TRUE(state);
  seedRandom(stateAfterDraws(*state, 3));
  Vector3 next;
  // Separate statements fix the order of the draws as x, y, z; as constructor arguments the calls
  // could run in another order.
  next.x = signedRandom();
  next.y = signedRandom();
  next.z = signedRandom();
  ASSERT_GE(next.lengthSq(), 0.0001f);

  seedRandom(*state);
  Vector3 v = Vector3::getRandomVector(2.0f);
  // Three draws for the refused triple and three for the kept one.
  EXPECT_EQ(drawsBetween(*state, getRandomState()), 6);
  EXPECT_NEAR(v.length(), 2.0f, 2e-6f);
  float scale = 2.0f / next.length();
  EXPECT_NEAR(v.x, next.x * scale, 2e-6f);
  EXPECT_NEAR(v.y, next.y * scale, 2e-6f);
  EXPECT_NEAR(v.z, next.z * scale, 2e-6f);
}

}  // namespace

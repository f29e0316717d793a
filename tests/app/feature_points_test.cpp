/*
 * Checks how points are generated, wrapped and moved, and how a random draw becomes a Poisson
 * count. Most tests put the generator into a state whose next result is known, call the code, and
 * compare with values worked out by hand or by replaying the same draws. The tests share the
 * global points, lastTime and random state, so those that fill points clear it again. The Poisson
 * table lasts for the whole process and belongs to the first mean used, so every test must use
 * mean 2 first unless it runs in its own process.
 */
#include "app/feature_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cellgl/math/random.h"
#include "tests/support/random_state.h"

using namespace cellgl;

namespace {

// P(N <= k) for a Poisson count of mean 2, k = 0 to 9.
const float meanTwoTable[10] = {0.1353353f, 0.4060059f, 0.6766764f, 0.8571234f, 0.9473469f,
                                0.9834363f, 0.9954662f, 0.9989033f, 0.9997625f, 0.9999535f};

// poissonCount(mean) when the next rand() result is r.
int countFor(int r, float mean = 2.0f) {
  seedRandom(stateBefore(r));
  return poissonCount(mean);
}

TEST(FeaturePointsTest, InitPointsFromTheStartingStateMakes117Points) {
  points.clear();
  // The total of 117 holds for this exact sequence of draws; one draw more or less in initPoints
  // would shift everything after it.
  seedRandom(1);
  ::testing::internal::CaptureStdout();
  initPoints(2.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Total points: 117\n");
  ASSERT_EQ(points.size(), 117u);
  for (const FeaturePoint& point : points) {
    EXPECT_TRUE(point.pos.x >= 0 && point.pos.x <= 1 && point.pos.y >= 0 && point.pos.y <= 1)
        << "(" << point.pos.x << ", " << point.pos.y << ") lies outside the square";
    EXPECT_NEAR(point.vel.length(), 0.05f, 1e-7f);
  }
  points.clear();
}

TEST(FeaturePointsTest, FirstPointComesFromTheDrawsAfterItsCellsCount) {
  // Cells are visited with i (x) outside and j (y) inside; a cell's count is drawn before its
  // points, then each point's offset and velocity. The states make the first or the second
  // cell the first to hold a point.
  struct Case {
    const char* what;
    // Empty when no state gives the wanted draws; the assertion in the loop stops the test before
    // it is dereferenced.
    std::optional<std::uint32_t> start;
    int emptyCells;
    Vector2 corner;
  };
  // A draw of 6553 gives u = 0.19999, between P(N <= 0) = 0.1353 and P(N <= 1) = 0.4060, so a
  // count of 1. A draw of 0 gives a count of 0 and no further draws for that cell, so the next
  // draw is the count of the cell one step up in y.
  const Case cases[] = {
      {"first cell", stateBefore(6553), 0, Vector2(0, 0)},
      {"second cell", findStateBefore(0, [] { return randomInt() == 6553; }), 1, Vector2(0, 0.125f)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.start) << c.what;
    seedRandom(*c.start);
    // Replays the draws by hand, in the order initPoints makes them: the counts of the empty
    // cells, the count of 1, the offset, then the velocity. Swapping any two of these steps would
    // give them each other's random numbers.
    for (int cell = 0; cell < c.emptyCells; ++cell)
      ASSERT_EQ(poissonCount(2.0f), 0) << c.what;
    ASSERT_EQ(poissonCount(2.0f), 1) << c.what;
    Vector2 pos = Vector2::getRandomVector(0.5f) + c.corner;
    Vector2 vel = Vector2::getRandomVector(0.05f);
    wrapPosition(pos);

    points.clear();
    // Back to the same state, so that initPoints repeats the replayed draws and the results can be
    // compared exactly.
    seedRandom(*c.start);
    ::testing::internal::CaptureStdout();
    initPoints(2.0f);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Total points: " + std::to_string(points.size()) + "\n") << c.what;
    ASSERT_FALSE(points.empty()) << c.what;
    EXPECT_EQ(points.front().pos.x, pos.x) << c.what;
    EXPECT_EQ(points.front().pos.y, pos.y) << c.what;
    EXPECT_EQ(points.front().vel.x, vel.x) << c.what;
    EXPECT_EQ(points.front().vel.y, vel.y) << c.what;
  }
  points.clear();
}

TEST(FeaturePointsTest, PoissonTableHoldsTheCumulativeProbabilitiesOfTheFirstMean) {
  // Makes sure the table exists; the result of the call does not matter here.
  countFor(0);
  const float* table = getPoissonTable();
  ASSERT_NE(table, nullptr);
  for (int k = 0; k < 10; ++k)
    EXPECT_NEAR(table[k], meanTwoTable[k], 1e-7f) << "P(N <= " << k << ")";
}

TEST(FeaturePointsTest, PoissonCountComparesOneDrawWithTheTable) {
  struct Case {
    int r;
    int count;
  };
  // The pairs sit on both sides of a table entry: 13303 / 32767 = 0.405988 is below 0.4060059 and
  // gives 1, while 13304 / 32767 = 0.406018 is above it and gives 2. At the top, 32766 / 32767 =
  // 0.999969 exceeds the last entry, 0.9999535, and gives 10.
  const Case cases[] = {
      {0, 0},
      {4434, 0},  // 4434 / 32767 lies just below P(N = 0)
      {4435, 1},
      {13303, 1},
      {13304, 2},
      {16383, 2},
      {32765, 9},
      {32766, 10},
      {32767, 10},  // u is exactly 1
  };
  for (const Case& c : cases) {
    std::uint32_t state = stateBefore(c.r);
    EXPECT_EQ(countFor(c.r), c.count) << "rand() result " << c.r;
    EXPECT_EQ(getRandomState(), stateAfterDraws(state, 1)) << "one draw for rand() result " << c.r;
  }
}

TEST(FeaturePointsTest, EveryDrawGivesACountFromZeroToTen) {
  std::vector<int> seen(11, 0);
  for (int r = 0; r <= randomMax; ++r) {
    int count = countFor(r);
    // Both bounds must hold before the count is used as an index into the 11 entries of seen.
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 10);
    ++seen[count];
  }
  // P(N = 0) = 0.1353 of the range: 4435 of the 32768 results.
  EXPECT_EQ(seen[0], 4435);
  // Just the results 32766 and 32767 lie above the last table entry.
  EXPECT_EQ(seen[10], 2);
}

TEST(FeaturePointsTest, LaterMeansReuseTheFirstTable) {
  countFor(0, 2.0f);
  // u = 0.2: a count of 1 for mean 2, of 3 for mean 5.
  EXPECT_EQ(countFor(6553, 5.0f), 1);
  // A table for mean 0.5 would start at 0.6065 and give 0 for u = 0.2.
  EXPECT_EQ(countFor(6553, 0.5f), 1);
  EXPECT_NEAR(getPoissonTable()[0], meanTwoTable[0], 1e-7f);
}

TEST(FeaturePointsTest, TheFirstCallBuildsTheTableForItsOwnMean) {
  // A fresh process, where no table exists yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports through its exit code, 0 only if all the conditions hold. For mean
  // 5, u = 0.2 lies between P(N <= 2) = 0.1247 and P(N <= 3) = 0.2650, hence 3 both times, and the
  // first entry is exp(-5) = 0.0067379.
  EXPECT_EXIT(
      {
        bool unbuilt = getPoissonTable() == nullptr;
        int first = countFor(6553, 5.0f);
        int second = countFor(6553, 2.0f);
        bool ok = unbuilt && first == 3 && second == 3 && std::fabs(getPoissonTable()[0] - 0.0067379f) < 1e-6f;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FeaturePointsTest, WrapCorrectsEachCoordinateOnce) {
  struct Case {
    float in, out;
  };
  // A coordinate moves by 1 at most once, so 2.5 ends at 1.5, still outside the square, and
  // exactly 1 stays where it is. The inputs are exact in binary, which allows exact comparison.
  const Case cases[] = {
      {0.0f, 0.0f}, {1.0f, 1.0f},    {0.5f, 0.5f},  {-0.25f, 0.75f}, {1.25f, 0.25f},
      {2.5f, 1.5f}, {-1.5f, -0.5f}, {-1.0f, 0.0f}, {2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    Vector2 pos(c.in, 0.5f);
    wrapPosition(pos);
    EXPECT_EQ(pos.x, c.out) << "x = " << c.in;
    EXPECT_EQ(pos.y, 0.5f) << "x = " << c.in;
    pos = Vector2(0.5f, c.in);
    wrapPosition(pos);
    EXPECT_EQ(pos.x, 0.5f) << "y = " << c.in;
    EXPECT_EQ(pos.y, c.out) << "y = " << c.in;
  }
}

TEST(FeaturePointsTest, WrapPointsWrapsEveryPointInPlace) {
  points = {{Vector2(-0.25f, 1.25f), Vector2(1, 2)}, {Vector2(2.5f, 0), Vector2(3, 4)}, {Vector2(1, 0.5f), Vector2(5, 6)}};
  wrapPoints();
  const float expected[3][4] = {{0.75f, 0.25f, 1, 2}, {1.5f, 0, 3, 4}, {1, 0.5f, 5, 6}};
  int i = 0;
  for (const FeaturePoint& point : points) {
    EXPECT_EQ(point.pos.x, expected[i][0]) << "point " << i;
    EXPECT_EQ(point.pos.y, expected[i][1]) << "point " << i;
    EXPECT_EQ(point.vel.x, expected[i][2]) << "point " << i;
    EXPECT_EQ(point.vel.y, expected[i][3]) << "point " << i;
    ++i;
  }
  points.clear();
}

TEST(FeaturePointsTest, AStepMovesByVelocityTimesElapsedTimeAndWraps) {
  struct Case {
    const char* name;
    Vector2 pos, vel;
    float last;
    double now;
    float x, y;
  };
  // Across both edges, 0.99 + 0.05 = 1.04 wraps to 0.04 and 0.01 - 0.05 = -0.04 wraps to 0.96.
  // After the long pause, 0.5 + 0.05 * 50 = 3 is wrapped only once, to 2.
  const Case cases[] = {
      {"one second", Vector2(0.5f, 0.5f), Vector2(0.05f, -0.02f), 10, 11, 0.55f, 0.48f},
      {"first step from time 0", Vector2(0.2f, 0.3f), Vector2(0.05f, 0), 0, 2, 0.3f, 0.3f},
      {"across both edges", Vector2(0.99f, 0.01f), Vector2(0.05f, -0.05f), 3, 4, 0.04f, 0.96f},
      {"no time passed", Vector2(0.4f, 0.6f), Vector2(0.05f, 0.05f), 5, 5, 0.4f, 0.6f},
      {"a long pause leaves the square", Vector2(0.5f, 0.5f), Vector2(0.05f, 0), 0, 50, 2.0f, 0.5f},
  };
  for (const Case& c : cases) {
    points = {{c.pos, c.vel}};
    // The step length is now minus lastTime, and the call stores now there for the next step, so
    // each case has to set it afresh.
    lastTime = c.last;
    animatePoints(c.now);
    EXPECT_NEAR(points.front().pos.x, c.x, 1e-6f) << c.name;
    EXPECT_NEAR(points.front().pos.y, c.y, 1e-6f) << c.name;
    EXPECT_EQ(points.front().vel.x, c.vel.x) << c.name;
    EXPECT_EQ(lastTime, static_cast<float>(c.now)) << c.name;
  }
  points.clear();
  lastTime = 0;
}

}  // namespace

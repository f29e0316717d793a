#include "cellgl/math/random.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/random_state.h"

using namespace cellgl;

namespace {

// The first results of the generator from its starting state.
const int firstResults[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};

TEST(RandomTest, NewProcessDrawsTheFixedSequenceWithoutSeeding) {
  // A fresh process, so nothing has drawn or seeded before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool same = getRandomState() == 1;
        for (int expected : firstResults)
          same = same && randomInt() == expected;
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RandomTest, SeedOneRestartsTheSequence) {
  for (int round = 0; round < 2; ++round) {
    seedRandom(1);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(randomInt(), firstResults[i]) << "draw " << i << " of round " << round;
  }
}

TEST(RandomTest, ResultsStayWithinFifteenBitsAndReachBothEnds) {
  seedRandom(1);
  bool sawZero = false, sawMax = false;
  // The low bits of the state cycle with period 2^16 per result bit; 2^20 draws reach both ends.
  for (int i = 0; i < (1 << 20); ++i) {
    int r = randomInt();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, randomMax);
    sawZero = sawZero || r == 0;
    sawMax = sawMax || r == randomMax;
  }
  EXPECT_TRUE(sawZero);
  EXPECT_TRUE(sawMax);
}

TEST(RandomTest, SignedRandomMapsOneDrawOntoMinusOneToOne) {
  struct Case {
    int result;
    float expected;
  };
  const Case cases[] = {
      {0, -1.0f},
      {32767, 1.0f},
      {16383, -1.0f / 32767.0f},
      {16384, 1.0f / 32767.0f},
      {8192, 2.0f * 8192.0f / 32767.0f - 1.0f},
  };
  for (const Case& c : cases) {
    std::uint32_t state = stateBefore(c.result);
    seedRandom(state);
    EXPECT_NEAR(signedRandom(), c.expected, 1e-7f) << "rand() result " << c.result;
    EXPECT_EQ(getRandomState(), stateAfterDraws(state, 1)) << "one draw for result " << c.result;
  }
  // Both ends exactly, not merely nearly.
  seedRandom(stateBefore(0));
  EXPECT_EQ(signedRandom(), -1.0f);
  seedRandom(stateBefore(32767));
  EXPECT_EQ(signedRandom(), 1.0f);
}

}  // namespace

// The cellular passes on the real driver: the float textures of both targets, read back, against
// an exact CPU computation of the nearest, second- and third-nearest distances.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cellular_passes.h"
#include "app/feature_points.h"
#include "app/window_callbacks.h"
#include "cellgl/gl/draw.h"
#include "tests/app/cellular_reference.h"
#include "tests/support/gl_context.h"

using namespace cellgl;

namespace {

const int size = CellularReference::size;
// Largest error allowed, in units of the square, and how close two candidates must be to tie.
const double maxAllowedError = 1e-4;
// Both limits are small beside the pixel spacing of 1 / 512 = 0.00195.
const double tieTolerance = 1e-5;

std::string shaderPath(const char* name) {
  return std::string(CELLULAR_DIR) + "/" + name;
}

// Tally of one image against one rank. An unmatched pixel goes into either ties or wrong, never
// both. maxError is taken over matched pixels; the error of the first mismatch is in firstWrong.
struct Comparison {
  int fragments = 0;      // pixels where the reference has a result
  int ties = 0;           // pixels skipped: two candidates within tieTolerance
  int uncertainEdge = 0;  // pixels next to a quad edge, accepted with either coverage
  int wrong = 0;          // pixels that match the reference under no choice of coverage
  double maxError = 0.0;
  std::string firstWrong;
};

// Compares every pixel of an RGBA float image with the rank-th nearest distance.
Comparison compare(const std::vector<float>& image, const CellularReference& reference, int rank) {
  Comparison result;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float* pixel = &image[(static_cast<size_t>(y) * size + x) * 4];
      // The cleared colour marks a pixel that no fragment reached. It cannot be mistaken for a
      // distance: a covering point is at most 192 / 512 = 0.375 away on each axis, so at most 0.53
      // in all, well below an alpha of 1.
      const bool clear = pixel[0] == 0.0f && pixel[1] == 0.0f && pixel[2] == 0.0f && pixel[3] == 1.0f;
      const bool grey = pixel[0] == pixel[1] && pixel[1] == pixel[2];
      const PixelCandidates& candidates = reference.candidates(x, y);
      // One bit for each uncertain point, so three of them give 8 choices to try, and none gives
      // the single choice 0. Points beyond the eighth are left out, which bounds the work at 256
      // choices and the array below at 4 + 8 values.
      const size_t choices = size_t{1} << std::min<size_t>(candidates.uncertain.size(), 8);
      bool matched = false;
      bool tie = false;
      bool hadFragment = false;
      double bestError = INFINITY;
      for (size_t mask = 0; mask < choices && !matched; ++mask) {
        double values[4 + 8];
        int count = 0;
        for (int i = 0; i < candidates.certainCount; ++i)
          values[count++] = candidates.certain[i];
        for (size_t i = 0; i < candidates.uncertain.size() && i < 8; ++i)
          if (mask & (size_t{1} << i))
            values[count++] = candidates.uncertain[i];
        // Insertion sort: ranked and hasTie need ascending values, and the uncertain distances
        // were appended in no particular order.
        for (int i = 1; i < count; ++i)
          for (int j = i; j > 0 && values[j] < values[j - 1]; --j)
            std::swap(values[j], values[j - 1]);
        const double expected = CellularReference::ranked(values, count, rank);
        // With fewer points than the rank, no result may have been drawn, so the pixel has to hold
        // the clear colour.
        if (expected < 0.0) {
          matched = clear;
          continue;
        }
        hadFragment = true;
        const double error = std::fabs(static_cast<double>(pixel[3]) - expected);
        // Kept for the message about a wrong pixel. It stays infinite when no choice of coverage
        // gives the pixel a result at all.
        bestError = std::min(bestError, error);
        // The distance is read from alpha; the three colour channels need only be equal to each
        // other.
        if (!clear && grey && error < maxAllowedError) {
          matched = true;
          result.maxError = std::max(result.maxError, error);
        }
        // Remembered across all choices tried, because any one of them may be the coverage the
        // rasterizer chose.
        tie = tie || CellularReference::hasTie(values, count, rank, tieTolerance);
      }
      if (hadFragment)
        ++result.fragments;
      // A match comes first, so a tie excuses only a pixel that matched under no choice.
      if (matched) {
        if (!candidates.uncertain.empty())
          ++result.uncertainEdge;
      } else if (tie) {
        ++result.ties;
      } else {
        if (result.wrong == 0) {
          char text[160];
          std::snprintf(text, sizeof text, "pixel (%d, %d) holds (%g, %g, %g, %g), error %g", x, y, pixel[0],
                        pixel[1], pixel[2], pixel[3], bestError);
          result.firstWrong = text;
        }
        ++result.wrong;
      }
    }
  }
  return result;
}

// Reads level 0 of the target's first colour texture as RGBA floats, bottom row first. The buffer
// is sized for a 512 x 512 texture and starts at -1, a value that is neither the clear colour nor
// a distance, so a failed read cannot pass.
std::vector<float> readColorTexture(RenderTarget& target) {
  std::vector<float> image(static_cast<size_t>(size) * size * 4, -1.0f);
  glBindTexture(GL_TEXTURE_2D, target.getColorBuffer(0));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, image.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return image;
}

// Gives each test the loaded shaders and prepared targets, and puts the global points and
// displayMode back afterwards so that the tests do not depend on their order.
class CellularPassesTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A fatal failure in the base class returns only from its own SetUp; without this check the GL
    // calls below would still run.
    if (HasFatalFailure())
      return;
    // The programs and targets are globals, built by the first test and reused by the later ones,
    // so the GL context has to outlive a single test. The flag is set last: after a failed load
    // the next test tries again.
    static bool prepared = false;
    if (!prepared) {
      // All three programs share the vertex shader f1.vsh and differ only in their fragment
      // shader.
      ASSERT_TRUE(program1.loadShaders(shaderPath("f1.vsh").c_str(), shaderPath("f1.fsh").c_str()))
          << program1.getLog();
      ASSERT_TRUE(program2.loadShaders(shaderPath("f1.vsh").c_str(), shaderPath("f2.fsh").c_str()))
          << program2.getLog();
      ASSERT_TRUE(program3.loadShaders(shaderPath("f1.vsh").c_str(), shaderPath("f3.fsh").c_str()))
          << program3.getLog();
      initGL();
      prepareTargets();
      setSamplers();
      prepared = true;
    }
    savedPoints = points;
  }
  void TearDown() override {
    points = savedPoints;
    displayMode = 1;
    GlTest::TearDown();
  }

  decltype(points) savedPoints;
};

struct FieldCase {
  const char* name;
  std::vector<PointPosition> positions;  // empty: the generated field
};

// Generated once and kept: initPoints draws from the running random sequence, so a second call
// would give another field and the cases would no longer be about the same points.
std::vector<PointPosition> generatedField() {
  static std::vector<PointPosition> field;
  if (field.empty()) {
    points.clear();
    initPoints(2.0f);
    for (const FeaturePoint& point : points)
      field.push_back({point.pos.x, point.pos.y});
  }
  return field;
}

TEST_F(CellularPassesTest, EveryPixelHoldsTheExactDistanceOfItsRank) {
  // Placed by hand, the points keep every quad edge clear of the uncertain band. The closest call
  // is 0.46 * 512 = 235.52, whose edges miss a pixel centre by 0.02, more than 1 / 64. Only the
  // generated field can need a choice of coverage. The fields of one point also check that ranks 2
  // and 3 leave the target cleared.
  const FieldCase cases[] = {
      {"generated field", {}},
      {"one point in the middle", {{0.5f, 0.5f}}},
      {"one point on the lower-left corner", {{0.0f, 0.0f}}},
      {"two points close together", {{0.40f, 0.45f}, {0.41f, 0.46f}}},
      {"three points on the edges", {{0.0f, 0.3f}, {1.0f, 0.7f}, {0.5f, 1.0f}}},
      {"four points in a row", {{0.2f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}, {0.8f, 0.5f}}},
  };
  // Each mode with the rank that framebuffer1 and framebuffer2 end the frame holding; mode 1 comes
  // again after mode 3, when pass 3 no longer runs.
  struct ModeRanks {
    int mode;
    int rank1;
    int rank2;
  };
  const ModeRanks modes[] = {{1, 1, 2}, {2, 1, 2}, {3, 3, 2}, {1, 1, 2}};

  for (const FieldCase& field : cases) {
    // Fetched before points is cleared, because the first call of generatedField fills points
    // itself.
    const std::vector<PointPosition> positions = field.positions.empty() ? generatedField() : field.positions;
    points.clear();
    for (const PointPosition& p : positions)
      points.push_back(FeaturePoint{Vector2(p.x, p.y), Vector2(0.0f, 0.0f)});
    // Depends on the positions alone, so one reference serves all modes and both targets of the
    // field.
    const CellularReference reference(positions);

    for (const ModeRanks& m : modes) {
      SCOPED_TRACE(std::string(field.name) + ", mode " + std::to_string(m.mode));
      displayMode = m.mode;
      renderPasses();
      const std::array<std::pair<RenderTarget*, int>, 2> targets{{{&framebuffer1, m.rank1}, {&framebuffer2, m.rank2}}};
      for (const auto& [target, rank] : targets) {
        const Comparison c = compare(readColorTexture(*target), reference, rank);
        std::printf("%s, mode %d, %s (rank %d): %d pixels with a result, largest error %.3g, %d ties skipped, "
                    "%d next to a quad edge\n",
                    field.name, m.mode, target == &framebuffer1 ? "framebuffer1" : "framebuffer2", rank,
                    c.fragments, c.maxError, c.ties, c.uncertainEdge);
        EXPECT_EQ(c.wrong, 0) << "rank " << rank << ": first wrong " << c.firstWrong;
        EXPECT_LT(c.maxError, maxAllowedError);
      }
    }
  }
}

// The state every frame ends with: window framebuffer, no program, texture 0 on unit 0, the
// caller's viewport and matrices, depth test on with LEQUAL and depth writes.
TEST_F(CellularPassesTest, LeavesTheWindowStateAsItFoundIt) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    displayMode = mode;
    // Four different numbers, none a default, so that a viewport that was reset or restored in the
    // wrong order shows up.
    glViewport(3, 5, 300, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Neither matrix is left as identity, and the two differ, so a pass that loads its own and
    // does not restore them is noticed.
    glTranslatef(0.25f, 0.5f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(2.0f, 3.0f, 1.0f);
    GLfloat projectionBefore[16], modelviewBefore[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewBefore);
    // The opposite of the depth state expected at the end, which shows that renderPasses sets that
    // state itself and does not merely inherit it.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);

    renderPasses();

    // The values expected to be 0 start at -1, so a query that writes nothing cannot pass.
    GLint viewport[4], framebuffer = -1, texture = -1, activeUnit = 0, depthFunc = 0, matrixMode = 0;
    GLboolean depthMask = GL_FALSE;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    // This binding belongs to the active texture unit; together with the unit read next, it shows
    // that unit 0 has no texture bound.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &activeUnit);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 5);
    EXPECT_EQ(viewport[2], 300);
    EXPECT_EQ(viewport[3], 200);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(texture, 0);
    EXPECT_EQ(activeUnit, GL_TEXTURE0_ARB);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    EXPECT_EQ(depthMask, GL_TRUE);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    GLfloat projectionAfter[16], modelviewAfter[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewAfter);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(projectionAfter[i], projectionBefore[i]) << "projection " << i;
      EXPECT_EQ(modelviewAfter[i], modelviewBefore[i]) << "model-view " << i;
    }
  }
  // The next tests use the same context, so the odd viewport and matrices must not reach them.
  glViewport(0, 0, 512, 512);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// A frame shows the chosen target's colour texture over the whole window, unchanged but for the
// window's 8 bits, and ends with the window, no program, texture 0 and GL_TEXTURE_2D enabled.
TEST_F(CellularPassesTest, DisplayShowsTheChosenResultInTheWindow) {
  points.clear();
  for (const PointPosition& p : generatedField())
    points.push_back(FeaturePoint{Vector2(p.x, p.y), Vector2(0.0f, 0.0f)});
  // At the size of the target, each window pixel shows exactly one texel and the two images can be
  // compared index by index.
  reshape(size, size);
  // Modes 1 and 3 both show framebuffer1, which holds rank 3 instead of rank 1 after a frame in
  // mode 3.
  const struct {
    int mode;
    RenderTarget* shown;
  } frames[] = {{1, &framebuffer1}, {2, &framebuffer2}, {3, &framebuffer1}};
  for (const auto& frame : frames) {
    SCOPED_TRACE("mode " + std::to_string(frame.mode));
    displayMode = frame.mode;
    display();
    glFinish();
    std::vector<unsigned char> window(static_cast<size_t>(size) * size * 3);
    // llvmpipe keeps the back buffer through the swap, while the front buffer of the test's
    // window (which runs no event loop) reads back black.
    glReadBuffer(GL_BACK);
    // Rows are then packed without padding, as the index i * 3 + c assumes. Rows of 512 * 3 = 1536
    // bytes would fit the default alignment of 4 as well, but other widths might not.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, window.data());
    const std::vector<float> shown = readColorTexture(*frame.shown);
    int wrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(size) * size; ++i) {
      for (int c = 0; c < 3; ++c) {
        // The window stores values from 0 to 1 in 8 bits. A distance of 0.3 becomes 76.5, so 76
        // and 77 must both pass: hence the tolerance of one level.
        const double expected = std::clamp(static_cast<double>(shown[i * 4 + c]), 0.0, 1.0) * 255.0;
        wrong += std::fabs(window[i * 3 + c] - expected) > 1.0;
      }
    }
    EXPECT_EQ(wrong, 0) << "first pixel " << int(window[0]) << " " << int(window[1]) << " " << int(window[2])
                        << ", texture " << shown[0];

    GLint framebuffer = -1, texture = -1, program = -1, viewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(texture, 0);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(viewport[2], size);
    EXPECT_EQ(viewport[3], size);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  }
  // Undoes what display and reshape leave behind, texturing and the perspective projection, for
  // the tests that follow.
  glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

namespace {

// Needs only a context, so it skips the shader and target set-up of the fixture above.
class WindowCallbacksTest : public GlTest {};

// The viewport covers the window; the projection is a finite perspective even for a height of 0.
TEST_F(WindowCallbacksTest, ReshapeSetsViewportAndFiniteProjection) {
  const struct {
    int width;
    int height;
  } sizes[] = {{800, 600}, {512, 512}, {800, 0}, {1, 1}};
  // Inside this loop size means the window size of the case and hides the constant of the same
  // name.
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    // Starts in the other matrix mode, so the check for GL_MODELVIEW below proves that reshape
    // switched to it.
    glMatrixMode(GL_PROJECTION);
    reshape(size.width, size.height);
    GLint viewport[4], matrixMode = 0;
    GLfloat projection[16], modelview[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_EQ(viewport[2], size.width);
    EXPECT_EQ(viewport[3], size.height);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    for (int i = 0; i < 16; ++i) {
      EXPECT_TRUE(std::isfinite(projection[i])) << i;
      // Elements 0, 5, 10 and 15 are the diagonal, so this is the identity matrix.
      EXPECT_EQ(modelview[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    }
    // 60 degrees vertically: the y scale is 1 / tan(30 degrees).
    EXPECT_NEAR(projection[5], 1.0 / std::tan(M_PI / 6.0), 1e-5);
    if (size.height > 0) {
      // The x scale is the y scale divided by the aspect: for 800 x 600, 1.732 / 1.333 = 1.299. A
      // height of 0 has no aspect to check against.
      EXPECT_NEAR(projection[0] * size.width / size.height, projection[5], 1e-4);
    }
  }
  reshape(512, 512);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

// Only 1, 2 and 3 change the mode; the exit keys are run by the program tests.
TEST(KeyboardTest, ModeKeysChooseTheResultAndOtherKeysDoNothing) {
  // The presses build on each other: a key that does nothing must leave the mode of the press
  // before it. '0' and '4' are the neighbours of the valid range, 0 and 255 the ends of the key
  // type. The last press returns to mode 1, the value other tests start from.
  const struct {
    unsigned char key;
    int modeAfter;
  } presses[] = {{'2', 2}, {'4', 2}, {'a', 2}, {'0', 2}, {'3', 3}, {' ', 3}, {'w', 3}, {'1', 1}, {'9', 1},
                 {0, 1},   {255, 1}, {'2', 2}, {'1', 1}};
  displayMode = 1;
  for (const auto& press : presses) {
    keyboard(press.key, 10, 20);
    EXPECT_EQ(displayMode, press.modeAfter) << "after key " << static_cast<int>(press.key);
  }
}

}  // namespace

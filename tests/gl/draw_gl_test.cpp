// The drawing helpers on the real driver: matrices and depth state read back, quads read back
// from a render target, and the float format choice with and without float textures.

#include "cellgl/gl/draw.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "cellgl/gl/render_target.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/hide_extensions.h"

using namespace cellgl;

namespace {

using Pixel = std::array<int, 4>;

// Fixture for drawing tests. Textures made by its helpers are recorded in one list and deleted in
// TearDown, so a test that stops early at a failed assertion still frees them.
class DrawTest : public GlTest {
 protected:
  void TearDown() override {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    for (GLuint texture : textures)
      glDeleteTextures(1, &texture);
    // The base class goes last, after the texture state of this class has been undone.
    GlTest::TearDown();
  }

  // Uploads an RGBA image and returns its texture name, leaving it bound to target. rgba must hold
  // width * height * 4 bytes, bottom row first, since GL reads that many from the pointer.
  GLuint texture(GLenum target, int width, int height, const std::vector<unsigned char>& rgba) {
    GLuint name = 0;
    glGenTextures(1, &name);
    textures.push_back(name);
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Only level 0 exists, so the default mipmapped filter would leave a 2D texture incomplete.
    // Nearest filtering also keeps texel colours unblended, which the exact comparisons need, and
    // rectangle textures accept no mipmapped filter.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
  }

  // Runs draw inside an ortho frame on a size by size target cleared to black; returns its pixels,
  // bottom row first.
  std::vector<Pixel> render(int size, GLenum textureTarget, GLuint source, void (*draw)(int, int), int w, int h) {
    // The target is local to this call, while the colour texture goes into the fixture's list and
    // outlives it.
    RenderTarget target(size, size, 0);
    target.create();
    GLuint color = target.createColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::filterNearest);
    textures.push_back(color);
    target.bind();
    target.attachColorTexture(GL_TEXTURE_2D, color, 0);
    EXPECT_TRUE(target.isOk());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // In GL's default texture environment the fragment colour multiplies the texel, so white lets
    // the texture's colours through unchanged.
    glColor4f(1, 1, 1, 1);
    startOrtho(size, size);
    glBindTexture(textureTarget, source);
    draw(w, h);
    // Recorded straight after draw, before anything else can touch the flag; the tests check that
    // the helper leaves its texture target enabled.
    enabledAfterDraw = glIsEnabled(textureTarget) == GL_TRUE;
    glBindTexture(textureTarget, 0);
    endOrtho();
    target.unbind();

    // Rows of four-byte pixels need no padding at GL's default pack alignment of 4, so size * size
    // * 4 bytes hold the whole image.
    std::vector<unsigned char> bytes(static_cast<size_t>(size) * size * 4);
    glBindTexture(GL_TEXTURE_2D, color);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<Pixel> pixels;
    for (size_t i = 0; i < bytes.size(); i += 4)
      pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    return pixels;
  }

  // Names to delete in TearDown, both the sources and the colour textures that render draws into.
  std::vector<GLuint> textures;
  bool enabledAfterDraw = false;
};

// The matrices come back exactly, but the depth state does not: endOrtho turns the depth test and
// depth writes on whatever they were before, and leaves the modelview mode selected. The cases
// start from different states to show this.
TEST_F(DrawTest, OrthoPairRestoresMatricesAndLeavesDepthOn) {
  struct Case {
    bool depthTest;
    bool depthMask;
    GLenum modeBefore;
  };
  const Case cases[] = {
      {false, false, GL_MODELVIEW},
      {true, true, GL_PROJECTION},
      {true, false, GL_TEXTURE},
      {false, true, GL_MODELVIEW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth test " << c.depthTest << ", writes " << c.depthMask << ", mode "
                                    << c.modeBefore);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Neither matrix is the identity, so a restore that only loaded the identity would fail the
    // comparison.
    glFrustum(-1, 1, -0.75, 0.75, 1, 60);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glRotatef(30, 0, 0, 1);
    const Matrix projection = matrix(GL_PROJECTION_MATRIX);
    const Matrix modelview = matrix(GL_MODELVIEW_MATRIX);
    const GLint projectionDepth = integer(GL_PROJECTION_STACK_DEPTH);
    const GLint modelviewDepth = integer(GL_MODELVIEW_STACK_DEPTH);
    c.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthMask(c.depthMask ? GL_TRUE : GL_FALSE);
    // Set last, because building the matrices above changes the mode.
    glMatrixMode(c.modeBefore);

    startOrtho(512, 256);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    // Column by column, this maps pixels to the range -1 to 1: x = 0 gives -1 and x = 512 gives
    // 512 * 2 / 512 - 1 = 1, and likewise y up to 256. Pixel coordinates thus start at the bottom
    // left corner.
    EXPECT_EQ(matrix(GL_PROJECTION_MATRIX),
              (Matrix{2.0f / 512, 0, 0, 0, 0, 2.0f / 256, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}));
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), (Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // One more entry on each stack: the caller's matrices are pushed, not overwritten, so each
    // startOrtho needs its endOrtho.
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), projectionDepth + 1);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), modelviewDepth + 1);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(boolean(GL_DEPTH_WRITEMASK));

    endOrtho();
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), modelview);
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), projectionDepth);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), modelviewDepth);
    // Expected on even in the cases that began with the test or the writes off.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(boolean(GL_DEPTH_WRITEMASK));
  }
  // Leaves both stacks with identity matrices after the last case.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Draws a 2 by 2 texture at several sizes; each texel must fill its quarter of the quad and the
// pixels outside it must keep the clear colour.
TEST_F(DrawTest, QuadCoversTheGivenPixelsWithTheWholeTexture) {
  // 2 by 2 texels, bottom row first: red, green / blue, white.
  const Pixel texels[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  std::vector<unsigned char> rgba;
  for (const Pixel& p : texels)
    rgba.insert(rgba.end(), p.begin(), p.end());
  GLuint source = texture(GL_TEXTURE_2D, 2, 2, rgba);
  // Switched off so that the enabled flag seen after drawing can only come from drawQuad.
  glDisable(GL_TEXTURE_2D);

  struct Case {
    int width, height;
  };
  const Case cases[] = {{16, 16}, {8, 4}, {12, 16}};
  const int size = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " by " << c.height);
    std::vector<Pixel> pixels = render(size, GL_TEXTURE_2D, source, drawQuad, c.width, c.height);
    EXPECT_TRUE(enabledAfterDraw) << "GL_TEXTURE_2D stays enabled";
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        Pixel expected = {0, 0, 0, 255};
        // Integer division picks the texel. For a 12 by 16 quad, pixel (7, 9) has row 2 * 9 / 16 =
        // 1 and column 2 * 7 / 12 = 1, so index 3, white.
        if (x < c.width && y < c.height)
          expected = texels[(2 * y / c.height) * 2 + 2 * x / c.width];
        EXPECT_EQ(pixels[static_cast<size_t>(y * size + x)], expected) << "pixel " << x << ", " << y;
      }
    }
  }
}

// Rectangle textures are addressed in texels, not from 0 to 1. The quad is as large as the
// texture, so each pixel must show exactly one texel; coordinates up to 1 would cover only the
// first.
TEST_F(DrawTest, RectQuadTakesTexelCoordinates) {
  const int width = 4, height = 2;
  std::vector<unsigned char> rgba;
  for (int i = 0; i < width * height; ++i) {
    // Gives each texel its own colour; the largest value, 30 * 7 = 210, still fits a byte. Texel
    // 6, at (2, 1), is 180, 75, 6.
    unsigned char v = static_cast<unsigned char>(30 * i);
    rgba.insert(rgba.end(), {v, static_cast<unsigned char>(255 - v), static_cast<unsigned char>(i), 255});
  }
  GLuint source = texture(GL_TEXTURE_RECTANGLE_ARB, width, height, rgba);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_RECTANGLE_ARB);

  const int size = 8;
  std::vector<Pixel> pixels = render(size, GL_TEXTURE_RECTANGLE_ARB, source, drawRectQuad, width, height);
  EXPECT_TRUE(enabledAfterDraw) << "GL_TEXTURE_RECTANGLE_ARB stays enabled";
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Pixel expected = {0, 0, 0, 255};
      if (x < width && y < height) {
        const unsigned char* t = &rgba[static_cast<size_t>(y * width + x) * 4];
        expected = {t[0], t[1], t[2], t[3]};
      }
      EXPECT_EQ(pixels[static_cast<size_t>(y * size + x)], expected) << "pixel " << x << ", " << y;
    }
  }
}

// The first five calls set values that initGL must replace; the others set state that it must
// leave alone. Both groups avoid the expected defaults, so a missing or an extra change shows.
TEST_F(DrawTest, InitGlSetsItsStateAndNothingElse) {
  glClearColor(0.5f, 0.25f, 0.125f, 0.0f);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glClearDepth(0.25);
  glEnable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glShadeModel(GL_FLAT);

  initGL();

  std::array<GLfloat, 4> clear{};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
  EXPECT_EQ(clear, (std::array<GLfloat, 4>{0, 0, 0, 1}));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_EQ(integer(GL_POLYGON_SMOOTH_HINT), GL_NICEST);
  EXPECT_EQ(integer(GL_PERSPECTIVE_CORRECTION_HINT), GL_NICEST);

  GLfloat clearDepth = 0;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
  EXPECT_EQ(clearDepth, 0.25f);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(integer(GL_SHADE_MODEL), GL_FLAT);

  // Undoes the settings that initGL leaves as they are.
  glClearDepth(1);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);
}

// "bits:format" for each bits value, then whether a target with a texture of that format is
// complete, or "texture:0" when the target refuses to make the texture.
std::string floatFormats() {
  std::ostringstream out;
  // The format is printed as a decimal enum value. Zero and a negative count are included to show
  // that they are treated like other values.
  for (int bits : {32, 24, 16, 8, 0, -16})
    out << bits << ':' << getFloatFormat(bits) << ' ';
  RenderTarget target(16, 16, RenderTarget::depth32);
  GLuint color = target.createColorTexture(GL_RGBA, getFloatFormat(32), GL_REPEAT, RenderTarget::filterLinear);
  target.create();
  target.bind();
  target.attachColorTexture(GL_TEXTURE_2D, color, 0);
  // A refused texture is reported on its own, because attaching name 0 says nothing about the
  // format.
  if (color == 0)
    out << "texture:0";
  else
    out << "complete:" << target.isOk();
  target.unbind();
  // GL ignores the name 0, so this needs no test for a refused texture.
  glDeleteTextures(1, &color);
  // Errors can be pending after a refused texture, and glGetError returns one at a time, so it is
  // called until none is left.
  while (glGetError() != GL_NO_ERROR) {
  }
  return out.str();
}

TEST_F(DrawTest, FloatFormatOnTheRealDriver) {
  // Without the extension the numbers expected below would not apply.
  if (!isExtensionSupported("GL_ARB_texture_float"))
    GTEST_SKIP() << "the driver has no GL_ARB_texture_float";
  // Only 16 bits asks for half floats.
  EXPECT_EQ(floatFormats(), "32:34836 24:34836 16:34842 8:34836 0:34836 -16:34836 complete:1");
  // Ties the decimal numbers above to their names: 34836 is the 32-bit format and 34842 the 16-bit
  // one.
  EXPECT_EQ(getFloatFormat(32), static_cast<GLenum>(GL_RGBA32F_ARB));
  EXPECT_EQ(getFloatFormat(16), static_cast<GLenum>(GL_RGBA16F_ARB));
}

TEST_F(DrawTest, FloatFormatWithoutFloatTextures) {
  // Both names have to go, since either would supply a format. The edit covers the whole call
  // below.
  EditedExtensions edit("GL_ARB_texture_float GL_ATI_texture_float");
  EXPECT_EQ(floatFormats(), "32:0 24:0 16:0 8:0 0:0 -16:0 texture:0");
}

}  // namespace

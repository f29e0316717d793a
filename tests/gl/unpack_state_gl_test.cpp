// The unpack state an upload needs and gives back, and storage-only textures beside a bound
// pixel-unpack buffer, on the real driver.

#include <gtest/gtest.h>

#include <functional>

#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/gl/render_target.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"

using namespace cellgl;

namespace {

// A caller's pixel-unpack buffer of a few bytes, bound while the test runs.
class UnpackStateTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    glGenBuffersARB(1, &buffer);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferDataARB(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  }
  void TearDown() override {
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffersARB(1, &buffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GlTest::TearDown();
  }

  GLuint buffer = 0;
};

struct Parameter {
  GLenum name;
  GLint callers;  // what the caller left
  GLint upload;   // what the upload runs with
};

TEST_F(UnpackStateTest, TightlyPackedWhileItLivesThenTheCallersAgain) {
  const Parameter parameters[] = {
      {GL_UNPACK_ALIGNMENT, 8, 1},     {GL_UNPACK_ROW_LENGTH, 40, 0},   {GL_UNPACK_SKIP_ROWS, 3, 0},
      {GL_UNPACK_SKIP_PIXELS, 5, 0},   {GL_UNPACK_IMAGE_HEIGHT, 7, 0}, {GL_UNPACK_SKIP_IMAGES, 2, 0},
  };
  for (const Parameter& p : parameters)
    glPixelStorei(p.name, p.callers);
  {
    UnpackState state(1);
    for (const Parameter& p : parameters)
      EXPECT_EQ(integer(p.name), p.upload) << std::hex << p.name;
    EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
    // An upload from client memory now reads the bytes given, row after row.
    const unsigned char bytes[3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 3, 3, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
    std::vector<unsigned char> read = texels(GL_TEXTURE_2D, 0, GL_LUMINANCE, 1);
    EXPECT_EQ(read, std::vector<unsigned char>(bytes, bytes + 9));
    glDeleteTextures(1, &texture);
  }
  for (const Parameter& p : parameters)
    EXPECT_EQ(integer(p.name), p.callers) << std::hex << p.name;
  EXPECT_EQ(static_cast<GLuint>(integer(GL_PIXEL_UNPACK_BUFFER_BINDING)), buffer);
}

// Each texture maker ignores the caller's unpack state and buffer for its storage (read from the
// buffer, 48 x 24 RGBA texels would run far past its 16 bytes) and leaves all of it as it was.
TEST_F(UnpackStateTest, RenderTargetTexturesKeepTheCallersUnpackState) {
  const Parameter parameters[] = {
      {GL_UNPACK_ALIGNMENT, 8, 1},     {GL_UNPACK_ROW_LENGTH, 40, 0},   {GL_UNPACK_SKIP_ROWS, 3, 0},
      {GL_UNPACK_SKIP_PIXELS, 5, 0},   {GL_UNPACK_IMAGE_HEIGHT, 7, 0}, {GL_UNPACK_SKIP_IMAGES, 2, 0},
  };
  RenderTarget target(48, 24, 0);
  RenderTarget square(16, 16, 0);
  struct Maker {
    const char* label;
    std::function<GLuint()> make;
    GLenum level;  // where level 0's size is read
    int width;
  };
  const Maker makers[] = {
      {"colour texture",
       [&] { return target.createColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::filterNearest); },
       GL_TEXTURE_2D, 48},
      {"rectangle texture", [&] { return target.createColorRectTexture(GL_RGBA, GL_RGBA8); }, GL_TEXTURE_RECTANGLE_ARB,
       48},
      {"cube map",
       [&] { return square.createCubemapTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::filterNearest); },
       GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 16},
  };
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.label);
    for (const Parameter& p : parameters)
      glPixelStorei(p.name, p.callers);
    GLuint texture = m.make();
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(levelParameter(m.level, 0, GL_TEXTURE_WIDTH), m.width);
    for (const Parameter& p : parameters)
      EXPECT_EQ(integer(p.name), p.callers) << std::hex << p.name;
    EXPECT_EQ(static_cast<GLuint>(integer(GL_PIXEL_UNPACK_BUFFER_BINDING)), buffer);
    glDeleteTextures(1, &texture);
  }
  for (const Parameter& p : parameters)
    glPixelStorei(p.name, p.name == GL_UNPACK_ALIGNMENT ? 4 : 0);
}

}  // namespace

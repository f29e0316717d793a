// Framebuffer render targets on the real driver, with the GL state they leave read back.

#include "cellgl/gl/render_target.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/gl/draw.h"
#include "cellgl/gl/entry_points.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"

using namespace cellgl;

namespace {

// Fixture that collects the textures a test makes, so they are deleted even when a failed ASSERT
// leaves the test early.
class RenderTargetTest : public GlTest {
 protected:
  // A test may stop between bind and unbind, so the window's framebuffer and a 512x512 viewport
  // are set here again. The textures go before the base class's teardown, because deleting them
  // needs a current context.
  void TearDown() override {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, 512, 512);
    for (GLuint texture : textures)
      glDeleteTextures(1, &texture);
    GlTest::TearDown();
  }

  // Returns its argument so that it can wrap a create call. A 0 from a refused create may be
  // passed too: glDeleteTextures ignores it.
  GLuint keep(GLuint texture) {
    textures.push_back(texture);
    return texture;
  }

  // A side x side 24-bit depth texture of the test's own, left bound to GL_TEXTURE_2D.
  GLuint depthTexture(int side) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    keep(texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Null pixels reserve the storage without filling it; the tests need an image to attach, not
    // its contents.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24_ARB, side, side, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    return texture;
  }

  std::vector<GLuint> textures;
};

// Checks each flag combination twice, through the target's getters and through what the driver
// reports for the attachment points. When several depth or several stencil flags are set, the
// format with fewer bits wins: depth16 with depth32 gives 16 bits, stencil8 with stencil16 gives
// 8. The flag values 8 and 256 | 512 ask for no renderbuffer.
TEST_F(RenderTargetTest, CreateMakesTheRenderbuffersTheFlagsAskFor) {
  struct Case {
    int flags;
    GLenum depth;    // 0: no depth renderbuffer
    GLenum stencil;  // 0: no stencil renderbuffer
  };
  const Case cases[] = {
      {RenderTarget::depth32, GL_DEPTH_COMPONENT32_ARB, 0},
      {RenderTarget::depth24, GL_DEPTH_COMPONENT24_ARB, 0},
      {RenderTarget::depth16 | RenderTarget::depth32, GL_DEPTH_COMPONENT16_ARB, 0},
      {RenderTarget::depth24 | RenderTarget::depth32, GL_DEPTH_COMPONENT24_ARB, 0},
      {RenderTarget::stencil1, 0, GL_STENCIL_INDEX1_EXT},
      {RenderTarget::stencil4 | RenderTarget::stencil8, 0, GL_STENCIL_INDEX4_EXT},
      {RenderTarget::stencil8 | RenderTarget::stencil16, 0, GL_STENCIL_INDEX8_EXT},
      {RenderTarget::stencil16, 0, GL_STENCIL_INDEX16_EXT},
      {RenderTarget::depth24 | RenderTarget::stencil8, GL_DEPTH_COMPONENT24_ARB, GL_STENCIL_INDEX8_EXT},
      {8, 0, 0},
      {256 | 512, 0, 0},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    RenderTarget target(96, 64, c.flags);
    // The result is kept rather than expected to be true: which formats make a complete
    // framebuffer is up to the driver, so it is compared with the driver's own status below.
    bool complete = target.create();
    GLuint framebuffer = target.getFrameBuffer();
    // Holds for an incomplete framebuffer too, such as the one without flags: create keeps the
    // object even when it returns false.
    ASSERT_NE(framebuffer, 0u);
    EXPECT_EQ(boundFramebuffer(), 0u) << "the window is bound again";

    // The status query looks at the bound framebuffer, and create has left the window bound, so
    // the target's is bound just for this call.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    EXPECT_EQ(complete, glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

    struct Attachment {
      GLenum point;
      GLuint name;
      GLenum format;
    };
    const Attachment attachments[] = {
        {GL_DEPTH_ATTACHMENT_EXT, target.getDepthBuffer(), c.depth},
        {GL_STENCIL_ATTACHMENT_EXT, target.getStencilBuffer(), c.stencil},
    };
    for (const Attachment& a : attachments) {
      // A point nobody asked for must be empty on both sides: no name in the target and no object
      // in the driver.
      if (a.format == 0) {
        EXPECT_EQ(a.name, 0u);
        EXPECT_EQ(attachment(framebuffer, a.point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT), GL_NONE);
        continue;
      }
      ASSERT_NE(a.name, 0u);
      EXPECT_EQ(attachment(framebuffer, a.point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT), GL_RENDERBUFFER_EXT);
      EXPECT_EQ(static_cast<GLuint>(attachment(framebuffer, a.point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT)),
                a.name);
      EXPECT_EQ(renderbufferParameter(a.name, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT), static_cast<GLint>(a.format));
      // The sides differ, 96 and 64, so swapped width and height would show.
      EXPECT_EQ(renderbufferParameter(a.name, GL_RENDERBUFFER_WIDTH_EXT), 96);
      EXPECT_EQ(renderbufferParameter(a.name, GL_RENDERBUFFER_HEIGHT_EXT), 64);
    }
  }
}

// Every call that needs a framebuffer is refused on a target that has none, whether create was
// refused or never called, and leaves the viewport and the binding as they were.
TEST_F(RenderTargetTest, WithoutAFramebufferNothingIsBoundOrAttached) {
  // A size none of the targets here has, so a viewport set by a refused call would show in the
  // comparison with window.
  glViewport(0, 0, 640, 480);
  const std::array<GLint, 4> window = viewport();
  for (int size : {0, -4}) {
    RenderTarget empty(size, 64, RenderTarget::depth32);
    EXPECT_FALSE(empty.create());
    EXPECT_EQ(empty.getFrameBuffer(), 0u);
  }
  RenderTarget target(64, 64, RenderTarget::depth32);
  // Making a texture needs no framebuffer, so the attach calls below get a texture of the target's
  // own size and only the missing framebuffer stands in their way.
  GLuint texture = keep(target.createColorTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, RenderTarget::filterNearest));
  // The calls take different arguments; wrapped as functions without any, they can share one loop.
  // They capture by reference, so target and texture must outlive the table.
  const std::pair<const char*, std::function<bool()>> refused[] = {
      {"bind", [&] { return target.bind(); }},
      {"bindFace", [&] { return target.bindFace(0); }},
      {"attachColorTexture", [&] { return target.attachColorTexture(GL_TEXTURE_2D, texture, 0); }},
      {"attachDepthTexture", [&] { return target.attachDepthTexture(GL_TEXTURE_2D, texture); }},
      {"unbind", [&] { return target.unbind(); }},
  };
  for (const auto& r : refused) {
    // Puts a known state in place before each call, so the error and text checked afterwards must
    // come from this call and not from the one before.
    setError(Error::none, "stale");
    EXPECT_FALSE(r.second()) << r.first;
    EXPECT_EQ(lastError(), Error::invalidArgument) << r.first;
    EXPECT_STREQ(lastErrorMessage(), "render target 64x64: no framebuffer: create() was not called or refused the size")
        << r.first;
  }
  EXPECT_EQ(target.getColorBuffer(0), 0u);
  EXPECT_EQ(target.getDepthBuffer(), 0u);
  EXPECT_EQ(viewport(), window);
  EXPECT_EQ(boundFramebuffer(), 0u);
  EXPECT_TRUE(target.isOk()) << "before create the window's framebuffer is the one tested";

  // Also while another framebuffer is bound: that one stays, and no GL error is left.
  RenderTarget other(64, 64, RenderTarget::depth32);
  // Unlike target, this one gets a framebuffer, which gives the binding a value other than 0 to
  // keep.
  other.create();
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, other.getFrameBuffer());
  EXPECT_TRUE(target.isOk());
  EXPECT_EQ(boundFramebuffer(), other.getFrameBuffer());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each failing create says why, leaves no GL error of its own queued, and keeps one the caller
// had queued when it failed before any GL call.
TEST_F(RenderTargetTest, FailingCreateSaysWhyAndLeavesNoErrorQueued) {
  // The limit comes from the driver, so the sizes and the texts are built from it: with a limit of
  // 16384 the third row asks for 16385x16 and its message names both numbers.
  const int largest = RenderTarget::maxSize();
  const std::string past = std::to_string(largest + 1);
  struct Case {
    int width, height, flags;
    Error error;
    std::string message;  // how it starts
    bool beforeAnyGlCall;
  };
  const Case cases[] = {
      {0, 64, RenderTarget::depth32, Error::invalidArgument, "render target 0x64: a side less than 1", true},
      {-4, 64, RenderTarget::depth32, Error::invalidArgument, "render target -4x64: a side less than 1", true},
      {largest + 1, 16, RenderTarget::depth24, Error::unsupported,
       "render target " + past + "x16: renderbuffers reach " + std::to_string(largest) + " a side", true},
      {16, largest + 1, RenderTarget::stencil8, Error::unsupported, "render target 16x" + past + ": renderbuffers",
       true},
      {96, 64, 0, Error::gl, "render target 96x64: framebuffer incomplete, nothing is attached (status 0x8cd7)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << c.flags);
    RenderTarget target(c.width, c.height, c.flags);
    EXPECT_FALSE(target.create());
    EXPECT_EQ(lastError(), c.error) << lastErrorMessage();
    // rfind with start position 0 can match only at the very beginning, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(std::string(lastErrorMessage()).rfind(c.message, 0), 0u) << lastErrorMessage();
    // glGetError also takes the error out of the queue, so the steps below start with an empty
    // one.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(boundFramebuffer(), 0u);
    if (c.beforeAnyGlCall) {
      EXPECT_EQ(target.getFrameBuffer(), 0u);
      // 0xFFFF is no capability GL knows, so this queues GL_INVALID_ENUM on purpose. The create
      // that follows fails before it calls GL and must neither read nor replace that error. The
      // row without flags is left out, since there create does reach GL.
      glEnable(0xFFFF);
      EXPECT_FALSE(target.create());
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "the caller's error stays queued";
    }
  }
  // A create that succeeds leaves the last reason alone.
  RenderTarget good(16, 16, RenderTarget::depth24);
  // Taken before the create, so that it can be compared with what is reported afterwards.
  const char* reason = lastErrorMessage();
  EXPECT_TRUE(good.create());
  EXPECT_EQ(lastErrorMessage(), reason);
}

// Covers refusals decided from the size alone and refusals that come from GL. None of the three
// targets calls create, since the texture makers work without a framebuffer, and a target can be
// constructed with any size.
TEST_F(RenderTargetTest, TexturesTheDriverCannotMakeAreRefusedWithTheirReason) {
  const int largest = integer(GL_MAX_TEXTURE_SIZE);
  RenderTarget wide(largest + 1, 8, 0);
  RenderTarget empty(0, 8, 0);
  RenderTarget target(16, 16, 0);
  struct Case {
    const char* label;
    std::function<GLuint()> make;
    Error error;
    std::string message;
  };
  // The cube map row uses a target that is both too wide and not square; the missing square is the
  // reason given. The last two rows have a valid size and fail in GL: 0x1234 as internal format
  // gives GL_INVALID_VALUE, 0x0501, and as pixel format GL_INVALID_ENUM, 0x0500.
  const Case cases[] = {
      {"wider than textures go", [&] { return wide.createColorTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, 0); },
       Error::unsupported, "render target " + std::to_string(largest + 1) + "x8: a colour texture reaches"},
      {"rectangle of side 0", [&] { return empty.createColorRectTexture(GL_RGBA, GL_RGBA8); },
       Error::invalidArgument, "render target 0x8: a side less than 1 for a rectangle texture"},
      {"cube map of a wide target", [&] { return wide.createCubemapTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, 0); },
       Error::invalidArgument, "render target " + std::to_string(largest + 1) + "x8: a cube map needs a square"},
      {"format GL refuses", [&] { return target.createColorTexture(GL_RGBA, 0x1234, GL_REPEAT, 0); }, Error::gl,
       "render target 16x16: no storage for the colour texture: GL error 0x0501"},
      {"cube map of a format GL refuses", [&] { return target.createCubemapTexture(0x1234, GL_RGBA8, GL_REPEAT, 0); },
       Error::gl, "render target 16x16: no storage for the cube map: GL error 0x0500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A refused texture is reported as name 0, so there is nothing to hand to keep.
    EXPECT_EQ(c.make(), 0u);
    EXPECT_EQ(lastError(), c.error) << lastErrorMessage();
    EXPECT_EQ(std::string(lastErrorMessage()).rfind(c.message, 0), 0u) << lastErrorMessage();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Follows one saved viewport through a plain bind and unbind, then through two targets bound in
// turn, then through the same target bound twice.
TEST_F(RenderTargetTest, BindSavesTheViewportAndUnbindRestoresIt) {
  RenderTarget target(512, 512, RenderTarget::depth32);
  target.create();
  glViewport(0, 0, 640, 480);

  ASSERT_TRUE(target.bind());
  EXPECT_EQ(boundFramebuffer(), target.getFrameBuffer());
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 512, 512}));
  // The draw and read buffers belong to the framebuffer object, so the window's own setting is
  // back as soon as the window is bound again.
  EXPECT_EQ(integer(GL_DRAW_BUFFER), GL_COLOR_ATTACHMENT0_EXT);
  EXPECT_EQ(integer(GL_READ_BUFFER), GL_COLOR_ATTACHMENT0_EXT);

  ASSERT_TRUE(target.unbind());
  EXPECT_EQ(boundFramebuffer(), 0u);
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 640, 480}));
  EXPECT_EQ(integer(GL_DRAW_BUFFER), GL_BACK) << "the window's own draw buffer is untouched";

  // Binds do not nest: unbind returns to the window, not to the framebuffer bound before.
  RenderTarget other(32, 16, 0);
  // With no flags nothing is attached and create returns false, but the framebuffer exists and can
  // be bound, so the result is not checked.
  other.create();
  ASSERT_TRUE(other.bind());
  // At this point the viewport is the 32x16 that other has set, and that is what target saves. Its
  // unbind therefore brings back 32x16, although the window is bound again.
  ASSERT_TRUE(target.bind());
  ASSERT_TRUE(target.unbind());
  EXPECT_EQ(boundFramebuffer(), 0u);
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 32, 16}));

  // A second bind before unbind saves the target's own viewport over the window's.
  glViewport(10, 20, 300, 200);
  ASSERT_TRUE(target.bind());
  // The first bind saves 10, 20, 300, 200 and sets 0, 0, 512, 512; the second saves the latter,
  // and the window's values are lost. Each bind needs its unbind before the next bind of the same
  // target.
  ASSERT_TRUE(target.bind());
  ASSERT_TRUE(target.unbind());
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 512, 512}));
}

// Goes from refused attachments to accepted ones, then to isOk with the target bound, with the
// window bound, with another target bound, and for an incomplete framebuffer.
TEST_F(RenderTargetTest, AttachedTexturesAndCompleteness) {
  RenderTarget target(64, 32, RenderTarget::depth24);
  target.create();
  GLuint color = keep(target.createColorTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, RenderTarget::filterLinear));
  GLuint second = keep(target.createColorTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, RenderTarget::filterLinear));
  GLuint rect = keep(target.createColorRectTexture(GL_RGBA, GL_RGBA8));
  GLuint volume = 0;
  // The name is only generated and never bound, so no texture object stands behind it yet. The
  // refusals below have to come from the texture target or the index.
  glGenTextures(1, &volume);
  keep(volume);

  ASSERT_TRUE(target.bind());

  struct Refused {
    const char* label;
    GLenum target;
    int index;
  };
  // Each row breaks one rule. The first three have a valid index and a texture target that is not
  // accepted; the last two have an accepted target and an index just outside the range at either
  // end.
  const Refused refused[] = {
      {"3D texture", GL_TEXTURE_3D, 0},
      {"1D texture", GL_TEXTURE_1D, 0},
      {"cube map as a whole", GL_TEXTURE_CUBE_MAP, 0},
      {"index past the last attachment", GL_TEXTURE_2D, RenderTarget::maxColorBuffers},
      {"negative index", GL_TEXTURE_2D, -1},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(target.attachColorTexture(r.target, volume, r.index)) << r.label;
    EXPECT_EQ(target.getColorBuffer(0), 0u) << r.label;
    EXPECT_EQ(lastError(), Error::invalidArgument) << r.label;
    // Index 0 marks the rows refused for their texture target; the other rows must name the range
    // of indices instead.
    EXPECT_NE(std::string(lastErrorMessage()).find(r.index == 0 ? "2D, rectangle or a cube map face" : "outside 0..7"),
              std::string::npos)
        << r.label << ": " << lastErrorMessage();
  }
  // The getter could be right while GL was still called, so the driver is asked as well.
  EXPECT_EQ(attachment(target.getFrameBuffer(), GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT),
            GL_NONE);

  ASSERT_TRUE(target.attachColorTexture(GL_TEXTURE_2D, color, 0));
  // Index 1 is left out on purpose: attachments need not be consecutive, and the gap must read as
  // 0. An index past the last one also gives 0, so 0 alone does not tell an empty attachment from
  // a wrong index.
  ASSERT_TRUE(target.attachColorTexture(GL_TEXTURE_2D, second, 2));
  ASSERT_TRUE(target.attachColorTexture(GL_TEXTURE_RECTANGLE_ARB, rect, 3));
  EXPECT_EQ(target.getColorBuffer(0), color);
  EXPECT_EQ(target.getColorBuffer(2), second);
  EXPECT_EQ(target.getColorBuffer(3), rect);
  EXPECT_EQ(target.getColorBuffer(1), 0u);
  EXPECT_EQ(target.getColorBuffer(RenderTarget::maxColorBuffers), 0u);
  const std::pair<GLenum, GLuint> expected[] = {
      {GL_COLOR_ATTACHMENT0_EXT, color}, {GL_COLOR_ATTACHMENT2_EXT, second}, {GL_COLOR_ATTACHMENT3_EXT, rect}};
  for (const auto& e : expected)
    EXPECT_EQ(static_cast<GLuint>(
                  attachment(target.getFrameBuffer(), e.first, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT)),
              e.second);

  // EXT_framebuffer_object wants all attached images to have one size and the colour images one
  // internal format. Here everything is 64x32 and all three textures are GL_RGBA8; a different
  // size or format in one of them would make this false.
  EXPECT_TRUE(target.isOk());
  target.unbind();

  // isOk from outside keeps whichever framebuffer is bound.
  EXPECT_TRUE(target.isOk());
  EXPECT_EQ(boundFramebuffer(), 0u);
  RenderTarget other(64, 32, 0);
  other.create();
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, other.getFrameBuffer());
  EXPECT_TRUE(target.isOk());
  EXPECT_EQ(boundFramebuffer(), other.getFrameBuffer());
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

  // A colour texture with an empty image makes the framebuffer incomplete.
  GLuint emptyImage = 0;
  glGenTextures(1, &emptyImage);
  keep(emptyImage);
  glBindTexture(GL_TEXTURE_2D, emptyImage);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The depth renderbuffer is attached, so a false result cannot come from a framebuffer with
  // nothing in it.
  RenderTarget incomplete(64, 32, RenderTarget::depth24);
  incomplete.create();
  incomplete.bind();
  incomplete.attachColorTexture(GL_TEXTURE_2D, emptyImage, 0);
  incomplete.unbind();
  // The window is bound by now and is complete, so false shows that isOk looks at the target's own
  // framebuffer and not at the bound one.
  EXPECT_FALSE(incomplete.isOk());
  EXPECT_EQ(boundFramebuffer(), 0u);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A depth texture replaces the renderbuffer that create attached: the driver then reports a
// texture at the depth point, and getDepthBuffer returns the texture's name instead of the
// renderbuffer's.
TEST_F(RenderTargetTest, DepthTextureTakesTheDepthAttachment) {
  RenderTarget target(64, 64, RenderTarget::depth32);
  target.create();
  // The side must match the target's 64, since attachments of different sizes would make the
  // framebuffer incomplete.
  GLuint depth = depthTexture(64);
  GLuint color = keep(target.createColorTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, RenderTarget::filterNearest));

  ASSERT_TRUE(target.bind());
  ASSERT_TRUE(target.attachColorTexture(GL_TEXTURE_2D, color, 0));
  ASSERT_TRUE(target.attachDepthTexture(GL_TEXTURE_2D, depth));
  EXPECT_EQ(target.getDepthBuffer(), depth);
  EXPECT_EQ(attachment(target.getFrameBuffer(), GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT),
            GL_TEXTURE);
  EXPECT_EQ(static_cast<GLuint>(attachment(target.getFrameBuffer(), GL_DEPTH_ATTACHMENT_EXT,
                                           GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT)),
            depth);
  EXPECT_TRUE(target.isOk());
  target.unbind();
}

// Reads back what createColorTexture has set. The filter argument picks both filters;
// magnification has no mipmap mode in GL, so filterMipmap gives GL_LINEAR there. Values outside
// the three constants, 7 and -1, set neither filter and do not fail.
TEST_F(RenderTargetTest, ColorTextureSizeFormatFilterAndWrap) {
  struct Case {
    int filter;
    GLint mag;
    GLint min;
  };
  const Case cases[] = {
      {RenderTarget::filterNearest, GL_NEAREST, GL_NEAREST},
      {RenderTarget::filterLinear, GL_LINEAR, GL_LINEAR},
      {RenderTarget::filterMipmap, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
      {7, GL_LINEAR, GL_NEAREST_MIPMAP_LINEAR},  // GL's defaults stay
      {-1, GL_LINEAR, GL_NEAREST_MIPMAP_LINEAR},
  };
  RenderTarget target(48, 24, 0);
  // Gives the alignment a known value, so that the check in the loop can tell whether the call has
  // left it changed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << c.filter);
    GLuint texture = keep(target.createColorTexture(GL_RGBA, GL_RGBA16, GL_CLAMP_TO_EDGE, c.filter));
    ASSERT_NE(texture, 0u);
    // The queries below name only GL_TEXTURE_2D and read whatever texture is bound there, so they
    // depend on this binding.
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), texture) << "left bound";
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 4) << "the caller's";
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 48);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 24);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), c.mag);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.min);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // Creating a texture does not attach it; the target knows it only after attachColorTexture.
    EXPECT_EQ(target.getColorBuffer(0), 0u) << "not recorded";
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The six faces of a cube map are squares of one size, so a target with different sides is
// refused, whichever side is longer.
TEST_F(RenderTargetTest, CubeMapsOnlyForSquareTargets) {
  RenderTarget wide(512, 256, 0);
  // Starts from no binding, so the check after the refused call shows that no texture was left
  // bound.
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  EXPECT_EQ(wide.createCubemapTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, RenderTarget::filterLinear), 0u);
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), 0);
  RenderTarget tall(128, 256, 0);
  EXPECT_EQ(tall.createCubemapTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, RenderTarget::filterLinear), 0u);

  RenderTarget square(256, 256, 0);
  GLuint cube = keep(square.createCubemapTexture(GL_RGBA, GL_RGBA8, GL_MIRRORED_REPEAT, RenderTarget::filterMipmap));
  ASSERT_NE(cube, 0u);
  EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_CUBE_MAP)), cube);
  // The six face constants are consecutive, from positive x to negative z, so they can be counted
  // through.
  for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face) {
    EXPECT_EQ(levelParameter(face, 0, GL_TEXTURE_WIDTH), 256) << face;
    EXPECT_EQ(levelParameter(face, 0, GL_TEXTURE_HEIGHT), 256) << face;
    EXPECT_EQ(levelParameter(face, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8) << face;
  }
  // A cube map is looked up with three coordinates, so the one wrap argument has to reach R as
  // well as S and T.
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, wrap), GL_MIRRORED_REPEAT);
  EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

// The rectangle maker takes no filter or wrap argument. Rectangle textures allow neither mipmap
// filters nor repeating, so it sets nearest filtering and GL_CLAMP itself.
TEST_F(RenderTargetTest, RectangleTexture) {
  RenderTarget target(40, 30, 0);
  GLuint rect = keep(target.createColorRectTexture(GL_RGBA, GL_RGBA8));
  ASSERT_NE(rect, 0u);
  EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_RECTANGLE_ARB)), rect);
  EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH), 40);
  EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_HEIGHT), 30);
  EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S), GL_CLAMP);
  EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T), GL_CLAMP);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
}

// Each bindFace must do what bind does, including saving the viewport, and also switch colour
// attachment 0 to the given face of the cube map.
TEST_F(RenderTargetTest, BindFaceAttachesOneFaceOfTheCubeMap) {
  RenderTarget target(32, 32, RenderTarget::depth24);
  target.create();
  GLuint cube = keep(target.createCubemapTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::filterLinear));
  ASSERT_TRUE(target.bind());
  // bindFace takes no texture name, so the cube map has to be recorded as colour buffer 0 before
  // the first call; the face attached here does not matter to the later ones.
  ASSERT_TRUE(target.attachColorTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube, 0));
  target.unbind();

  glViewport(1, 2, 300, 200);
  // The last face chosen is 0 again, so going back to a lower face is covered too. Faces count
  // from positive x: 3 is negative y and 5 is negative z.
  for (int face : {3, 5, 0}) {
    SCOPED_TRACE(testing::Message() << "face " << face);
    ASSERT_TRUE(target.bindFace(face));
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(boundFramebuffer(), target.getFrameBuffer());
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 32, 32}));
    EXPECT_EQ(attachment(target.getFrameBuffer(), GL_COLOR_ATTACHMENT0_EXT,
                         GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT),
              static_cast<GLint>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
    EXPECT_TRUE(target.isOk());
    ASSERT_TRUE(target.unbind());
    // Restored in every round; otherwise the next bindFace would save 32x32 in place of these
    // values.
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{1, 2, 300, 200}));
  }
  // The nearest values outside 0..5. They are refused before anything is bound, which the check
  // after the loop confirms.
  for (int face : {6, -1}) {
    EXPECT_FALSE(target.bindFace(face));
    EXPECT_EQ(lastError(), Error::invalidArgument);
    EXPECT_STREQ(lastErrorMessage(), "render target 32x32: a cube map face outside 0..5");
  }
  EXPECT_EQ(boundFramebuffer(), 0u);
}

// Shows that rendering really reaches the attached texture: clears it to green through the
// framebuffer and reads the texture back.
TEST_F(RenderTargetTest, DrawingLandsInTheColorTexture) {
  RenderTarget target(8, 4, RenderTarget::depth32);
  target.create();
  GLuint color = keep(target.createColorTexture(GL_RGBA, GL_RGBA8, GL_REPEAT, RenderTarget::filterNearest));
  target.bind();
  target.attachColorTexture(GL_TEXTURE_2D, color, 0);
  ASSERT_TRUE(target.isOk());
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  // A clear fills the whole attached image without geometry, shaders or a projection having to be
  // set up.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The clear colour is context state that unbind is not concerned with, so green is replaced here
  // by opaque black.
  glClearColor(0, 0, 0, 1);
  target.unbind();

  // 8 by 4 pixels of four bytes make 128. A row has 32 bytes, a multiple of GL's default pack
  // alignment of 4, so no padding comes between the rows.
  std::vector<unsigned char> pixels(8 * 4 * 4);
  glBindTexture(GL_TEXTURE_2D, color);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // i counts bytes and steps one pixel at a time: byte 20 starts pixel 5.
  for (size_t i = 0; i < pixels.size(); i += 4)
    EXPECT_EQ((std::array<int, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}),
              (std::array<int, 4>{0, 255, 0, 255}))
        << "pixel " << i / 4;
}

// The limits vary with the driver, so only lower bounds are tested; 512 is the side the larger
// targets in these tests are made with.
TEST_F(RenderTargetTest, SupportAndLimits) {
  EXPECT_TRUE(RenderTarget::isSupported());
  EXPECT_GE(RenderTarget::maxColorAttachments(), 1);
  EXPECT_GE(RenderTarget::maxSize(), 512);
}

// Seeing which delete calls a target makes (and that it makes none) needs stand-ins for the
// two delete entry points: the driver cannot report calls that did not happen.
struct Deletion {
  char kind;  // 'r' renderbuffer, 'f' framebuffer
  GLuint name;
};
// Filled in the order of the calls, which the test relies on. It is global because GL entry points
// are plain functions with no room for a pointer to test data.
std::vector<Deletion> deletions;
PFNGLDELETERENDERBUFFERSEXTPROC realDeleteRenderbuffers = nullptr;
PFNGLDELETEFRAMEBUFFERSEXTPROC realDeleteFramebuffers = nullptr;

// Adds one entry for each name, not for each call, so deleting two buffers together or one by one
// gives the same list. The call is then passed on, so the objects really are deleted.
void APIENTRY recordDeleteRenderbuffers(GLsizei count, const GLuint* names) {
  for (GLsizei i = 0; i < count; ++i)
    deletions.push_back({'r', names[i]});
  realDeleteRenderbuffers(count, names);
}

void APIENTRY recordDeleteFramebuffers(GLsizei count, const GLuint* names) {
  for (GLsizei i = 0; i < count; ++i)
    deletions.push_back({'f', names[i]});
  realDeleteFramebuffers(count, names);
}

// Puts the recorders in place of the two entry points, lets targets go out of scope and compares
// the recorded names with those the targets had reported.
TEST_F(RenderTargetTest, DestructionDeletesOnlyWhatTheTargetMade) {
  // The driver's pointers must be saved before they are replaced, because the recorders call
  // through them.
  realDeleteRenderbuffers = glDeleteRenderbuffersEXT;
  realDeleteFramebuffers = glDeleteFramebuffersEXT;
  glDeleteRenderbuffersEXT = recordDeleteRenderbuffers;
  glDeleteFramebuffersEXT = recordDeleteFramebuffers;
  deletions.clear();

  { RenderTarget neverCreated(512, 512, RenderTarget::depth32); }
  { RenderTarget failed(0, 512, RenderTarget::depth32); failed.create(); }
  EXPECT_TRUE(deletions.empty()) << "targets without a framebuffer make no GL call";

  GLuint depth = 0, stencil = 0, framebuffer = 0;
  {
    // The target lives in a block of its own, so its destructor has run by the time the list is
    // checked; the names are copied out before that.
    RenderTarget target(16, 16, RenderTarget::depth24 | RenderTarget::stencil8);
    target.create();
    depth = target.getDepthBuffer();
    stencil = target.getStencilBuffer();
    framebuffer = target.getFrameBuffer();
  }
  // ASSERT, since the entries are indexed below. The expected order is depth renderbuffer, stencil
  // renderbuffer, framebuffer.
  ASSERT_EQ(deletions.size(), 3u);
  EXPECT_EQ(deletions[0].kind, 'r');
  EXPECT_EQ(deletions[0].name, depth);
  EXPECT_EQ(deletions[1].kind, 'r');
  EXPECT_EQ(deletions[1].name, stencil);
  EXPECT_EQ(deletions[2].kind, 'f');
  EXPECT_EQ(deletions[2].name, framebuffer);

  // A depth texture in place of the renderbuffer is the caller's: only the renderbuffer goes.
  deletions.clear();
  GLuint texture = depthTexture(16);
  glBindTexture(GL_TEXTURE_2D, 0);
  {
    RenderTarget target(16, 16, RenderTarget::depth16);
    target.create();
    // Must be read before attachDepthTexture: afterwards getDepthBuffer returns the texture's
    // name, and the renderbuffer's could no longer be compared.
    depth = target.getDepthBuffer();
    framebuffer = target.getFrameBuffer();
    target.bind();
    target.attachDepthTexture(GL_TEXTURE_2D, texture);
    target.unbind();
  }
  // No stencil flag was given, so only the depth renderbuffer and the framebuffer are left to
  // delete.
  ASSERT_EQ(deletions.size(), 2u);
  EXPECT_EQ(deletions[0].kind, 'r');
  EXPECT_EQ(deletions[0].name, depth);
  EXPECT_EQ(deletions[1].kind, 'f');
  EXPECT_EQ(deletions[1].name, framebuffer);
  // The texture outlives the target; it is deleted in TearDown, where depthTexture has registered
  // it through keep.
  EXPECT_TRUE(glIsTexture(texture));

  // The entry points are shared by the whole program, so without this later tests would go on
  // recording.
  glDeleteRenderbuffersEXT = realDeleteRenderbuffers;
  glDeleteFramebuffersEXT = realDeleteFramebuffers;
}

}  // namespace

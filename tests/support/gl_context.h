#pragma once
// A GL context for tests: one GLUT window per test program, made on first use and kept current.

#include <gtest/gtest.h>

#include "cellgl/gl/extensions.h"

using namespace cellgl;

// Creates the window (width x height at first use), loads the entry points; false without a display.
bool ensureGlContext(int width = 512, int height = 512);

// A fixture for GL tests: fails the test when there is no display, checks for GL errors after each test.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A GL test with one texture name of its own (deleted after it) and byte-aligned rows both ways.
class TextureObjectTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    glGenTextures(1, &texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  void TearDown() override {
    glDeleteTextures(1, &texture);
    GlTest::TearDown();
  }

  GLuint texture = 0;
};
// True unless CELLGL_TEST_CONTEXT says "compatibility": the kind of context a test program that
// runs in either kind asks for.
bool wantsCoreContext();

// A core-profile context instead, of the version in CELLGL_CORE_VERSION (major * 10 + minor, 33
// when unset); Mesa answers a 3.3 request with 4.5 unless MESA_GL_VERSION_OVERRIDE says 3.3.
// A test program makes one kind of context only.
int requestedCoreVersion();
bool ensureCoreGlContext(int width = 256, int height = 256);

// GlTest in a core-profile context.
class CoreGlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};


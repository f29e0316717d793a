#pragma once
// A GL context for tests: one GLUT window per test program, made on first use and kept current.

#include <gtest/gtest.h>

#include "cellgl/gl/extensions.h"

using namespace cellgl;

// Creates the window (width x height at first use), loads the entry points; false without a display.
bool ensureGlContext(int width = 512, int height = 512);
// The same with a core-profile context of version major.minor or later, asked of GLUT at first
// use; the program's first context decides, so a program uses one of the two forms only.
bool ensureCoreGlContext(int major, int minor, int width = 512, int height = 512);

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

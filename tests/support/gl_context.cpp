#include "tests/support/gl_context.h"

#include <GL/freeglut.h>

#include <cstdlib>

namespace {

int window = 0;

void displayNothing() {}

// The window of the program, with a core-profile context of major.minor when major is set.
bool openWindow(int major, int minor, int width, int height) {
  if (window != 0)
    return true;
  // freeglut exits the process when it cannot open the display.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    return false;
  int argc = 1;
  char name[] = "cellgl-test";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  if (major > 0) {
    glutInitContextVersion(major, minor);
    glutInitContextProfile(GLUT_CORE_PROFILE);
  }
  glutInitWindowSize(width, height);
  window = glutCreateWindow("cellgl test");
  glutDisplayFunc(displayNothing);
  initExtensions();
  return window != 0;
}

}  // namespace

bool ensureGlContext(int width, int height) {
  return openWindow(0, 0, width, height);
}

bool ensureCoreGlContext(int major, int minor, int width, int height) {
  return openWindow(major, minor, width, height);
}

void GlTest::SetUp() {
  ASSERT_TRUE(ensureGlContext()) << "GL tests need an X display: run them through scripts/test";
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GlTest::TearDown() {
  if (window != 0) {
    GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error left behind: " << gluErrorString(error);
  }
}

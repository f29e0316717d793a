/*
 * Opens one GLUT window for the whole test program and checks for GL errors around each test. The
 * fixtures' SetUp opens it on first use and clears old errors; TearDown reports an error the test
 * left. Later requests return the existing window, so the first one fixes the size and profile.
 */
#include "tests/support/gl_context.h"

#include <GL/freeglut.h>

#include <cstdlib>
#include <cstring>

namespace {

int window = 0;

void displayNothing() {}

// The one window of the program; coreVersion 0 asks for a compatibility context.
bool openWindow(int width, int height, int coreVersion) {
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
  if (coreVersion != 0) {
    // The version is split in decimal, 33 into 3 and 3, and must be set before the window is
    // created.
    glutInitContextVersion(coreVersion / 10, coreVersion % 10);
    glutInitContextProfile(GLUT_CORE_PROFILE);
  }
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(width, height);
  window = glutCreateWindow("cellgl test");
  glutDisplayFunc(displayNothing);
  initExtensions();
  return window != 0;
}

void drainErrors() {
  // GL can hold several error flags, and each call clears just one.
  while (glGetError() != GL_NO_ERROR) {
  }
}

void expectNoErrorLeft() {
  // TearDown also runs after a failed SetUp, when there may be no context to query.
  if (window != 0) {
    GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error left behind: " << gluErrorString(error);
  }
}

}  // namespace

bool ensureGlContext(int width, int height) {
  return openWindow(width, height, 0);
}

bool wantsCoreContext() {
  const char* name = std::getenv("CELLGL_TEST_CONTEXT");
  return name == nullptr || std::strcmp(name, "compatibility") != 0;
}

int requestedCoreVersion() {
  const char* text = std::getenv("CELLGL_CORE_VERSION");
  return text != nullptr && *text != '\0' ? std::atoi(text) : 33;
}

bool ensureCoreGlContext(int width, int height) {
  return openWindow(width, height, requestedCoreVersion());
}

void GlTest::SetUp() {
  ASSERT_TRUE(ensureGlContext()) << "GL tests need an X display: run them through scripts/test";
  drainErrors();
}

void GlTest::TearDown() {
  expectNoErrorLeft();
}

void CoreGlTest::SetUp() {
  ASSERT_TRUE(ensureCoreGlContext()) << "GL tests need an X display: run them through scripts/test";
  drainErrors();
}

void CoreGlTest::TearDown() {
  expectNoErrorLeft();
}

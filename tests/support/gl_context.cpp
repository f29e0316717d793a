#include "tests/support/gl_context.h"

#include <GL/freeglut.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace {

int window = 0;

void displayNothing() {}

// Mesa unloads its DRI driver when the display closes at exit, before LeakSanitizer looks:
// the driver's own allocations would then show up with no module to match a suppression.
int pinDriver(struct dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

}  // namespace

bool ensureGlContext(int width, int height) {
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
  glutInitWindowSize(width, height);
  window = glutCreateWindow("cellgl test");
  glutDisplayFunc(displayNothing);
  initExtensions();
  dl_iterate_phdr(pinDriver, nullptr);
  return window != 0;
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

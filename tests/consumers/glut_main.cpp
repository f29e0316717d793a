// A GLUT program using cellgl: one double-buffered window, the picture of scene.h drawn and
// checked once. Exit status 0 when the screenshot holds the picture.
#include <GL/glut.h>

#include <cellgl/gl/extensions.h>
#include <cellgl/version.h>

#include <cstdio>
#include <cstdlib>

#include "scene.h"

static_assert(CELLGL_VERSION_MAJOR == 2, "cellgl 2.x");

namespace {

void display() {
  cellgl::initExtensions();
  bool ok = drawAndCheck();
  glutSwapBuffers();
  std::printf("%s\n", ok ? "picture as expected" : "picture differs");
  std::exit(ok ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  glutInitWindowSize(64, 48);
  glutCreateWindow("cellgl consumer");
  glutDisplayFunc(display);
  glutMainLoop();
  return 1;
}

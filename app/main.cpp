// The cellular texture demo: start-up, the window and its GLUT callbacks.
#include "gl/gl_api.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "app/feature_points.h"
#include "gl/extensions.h"

// Process-wide objects. The feature points live in app/feature_points; the shader programs and
// render targets join them here, after `points` in construction order.

// The window opens at the size of the off-screen render targets.
constexpr int targetWidth = 512;
constexpr int targetHeight = 512;

// Which result is shown: 1 nearest, 2 second-nearest, 3 third-nearest point.
int displayMode = 1;

void display() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
}

void reshape(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Nothing is drawn with this projection; a height of 0 only must not divide by zero.
  double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
  gluPerspective(60.0, aspect, 1.0, 60.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void keyboard(unsigned char key, int, int) {
  switch (key) {
    case 27:
    case 'q':
    case 'Q':
      std::exit(0);
    case '1':
      displayMode = 1;
      break;
    case '2':
      displayMode = 2;
      break;
    case '3':
      displayMode = 3;
      break;
    default:
      break;
  }
}

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(targetWidth, targetHeight);
  glutCreateWindow("GPU cellular textures");
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);
  glutIdleFunc(idle);

  // The default GL state is set here, once, right after the window exists.

  initExtensions();

  // Then, in order: the GLSL and framebuffer support checks (exit code 1), the three shader
  // programs (exit code 3), the two render targets and the "prevMap" samplers.

  initPoints(2.0f);
  // The main loop never returns and the process ends by exit(): let a pipe see the line now.
  std::fflush(stdout);
  glutMainLoop();
  return 0;
}

/*
 * Fits the GL viewport to the window and turns key presses into the displayMode that the render
 * passes read.
 */
#include "app/window_callbacks.h"

#include <GL/glu.h>

#include <cstdlib>

#include "app/cellular_passes.h"
#include "cellgl/gl/entry_points.h"

using namespace cellgl;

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

// No redisplay is requested here: the idle callback keeps requesting one, so a new mode shows on
// the next frame.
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

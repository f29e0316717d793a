// The cellular texture demo: start-up, the window and its GLUT callbacks.
#include "cellgl/gl/entry_points.h"

#include <GL/freeglut.h>

#include <cstdio>

#include "app/cellular_passes.h"
#include "app/feature_points.h"
#include "app/window_callbacks.h"
#include "cellgl/gl/draw.h"
#include "cellgl/gl/extensions.h"

using namespace cellgl;

// The process-wide objects: the feature points (app/feature_points), then the three shader
// programs and the two 512 by 512 render targets (app/cellular_passes); none makes a GL call
// before the window exists.

namespace {

// Loads one program from "f1.vsh" and its fragment file; prints the log on failure.
bool loadProgram(ShaderProgram& program, const char* fragmentFile, const char* name) {
  if (program.loadShaders("f1.vsh", fragmentFile))
    return true;
  std::printf("Error loading shaders %s:\n%s\n", name, program.getLog().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(framebuffer1.getWidth(), framebuffer1.getHeight());
  glutCreateWindow("GPU cellular textures");
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);
  glutIdleFunc(idle);

  initGL();
  initExtensions();

  if (!ShaderProgram::isSupported()) {
    std::printf("GLSL is not supported.\n");
    return 1;
  }
  if (!RenderTarget::isSupported()) {
    std::printf("Framebuffers not supported.\n");
    return 1;
  }

  if (!loadProgram(program1, "f1.fsh", "f1") || !loadProgram(program2, "f2.fsh", "f2") ||
      !loadProgram(program3, "f3.fsh", "f3"))
    return 3;

  prepareTargets();
  setSamplers();

  initPoints(2.0f);
  // The main loop never returns and the process ends by exit(): let a pipe see the output now.
  std::fflush(stdout);
  glutMainLoop();
  return 0;
}

// The cellular texture demo: start-up, the window and its GLUT callbacks.
#include "cellgl/gl/entry_points.h"

#include <GL/freeglut.h>
#include <unistd.h>

#include <cstdio>

#include "app/cellular_passes.h"
#include "app/feature_points.h"
#include "app/window_callbacks.h"
#include "cellgl/gl/draw.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/resource/file_lookup.h"

using namespace cellgl;

// The process-wide objects: the feature points (app/feature_points), then the three shader
// programs and the two 512 by 512 render targets (app/cellular_passes); none makes a GL call
// before the window exists.

namespace {

const char* const vertexFile = "f1.vsh";

// The shader files lie next to the program: its folder is searched after the working directory,
// so the program runs from any folder.
void addProgramFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return;
  path[length] = '\0';
  addFolderSource(getDirName(path).c_str());
}

// Loads one program from "f1.vsh" and its fragment file; prints the log, a note a line, on failure.
bool loadProgram(ShaderProgram& program, const char* fragmentFile, const char* name) {
  if (program.loadShaders(vertexFile, fragmentFile))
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

  addProgramFolder();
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

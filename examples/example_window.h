// What the examples share: their options, a GLUT window, the end of each frame and the folder
// their data files lie in.
//
//   example [--frames N --screenshot picture.tga]
//
// With --frames a program draws N frames, saves the last one from the back buffer before
// swapping and ends; otherwise Esc or q ends it.
#pragma once

#include <cellgl/gl/extensions.h>
#include <cellgl/resource/file_lookup.h>
#include <cellgl/texture/screenshot.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace example {

struct Options {
  int frames = 0;  // 0: run until a key ends the program
  const char* screenshot = nullptr;
};

inline Options options;
inline int framesDrawn = 0;

inline bool parseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
      options.frames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      options.screenshot = argv[++i];
    else
      return false;
  }
  return options.frames >= 0;
}

// The folder of this executable with its final '/', where the build puts the data files.
inline std::string programFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  path[length] = '\0';
  return cellgl::getDirName(path);
}

// Ends a frame drawn by display(): saves the last one, swaps, and ends the program after it.
inline void endFrame() {
  ++framesDrawn;
  // The last frame is saved before the swap: afterwards the back buffer is undefined.
  bool last = options.frames > 0 && framesDrawn >= options.frames;
  bool saved = !last || options.screenshot == nullptr || cellgl::saveScreenshot(options.screenshot, GL_BACK);
  if (!saved)
    std::fprintf(stderr, "Cannot save %s\n", options.screenshot);
  glutSwapBuffers();
  if (last)
    std::exit(saved ? 0 : 1);
  glutPostRedisplay();
}

inline void reshape(int width, int height) {
  glViewport(0, 0, width, height);
}

inline void keyboard(unsigned char key, int, int) {
  if (key == 27 || key == 'q' || key == 'Q')
    std::exit(0);
}

// Reads the options and opens a double-buffered window of size x size pixels (with the extra
// display mode bits) that draws with display, then initialises the extensions. False, after
// printing the usage, when the options are wrong.
inline bool openWindow(int& argc, char** argv, unsigned extraMode, int size, const char* title,
                       void (*display)()) {
  glutInit(&argc, argv);
  if (!parseOptions(argc, argv)) {
    std::fprintf(stderr, "usage: %s [--frames N] [--screenshot picture.tga]\n", argv[0]);
    return false;
  }
  // The texture utilities set fixed-function state: they need a compatibility-profile context,
  // which is what GLUT makes unless asked otherwise.
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | extraMode);
  glutInitWindowSize(size, size);
  glutCreateWindow(title);
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);
  cellgl::initExtensions();
  return true;
}

}  // namespace example

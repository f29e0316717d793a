#pragma once
// Two GLUT windows for the benchmarks that set the core profile beside the compatibility one in
// one process: windows[0] with a compatibility context, windows[1] with a 3.3 core context (4.5
// on llvmpipe), the first current and its entry points loaded.

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdio>

#include "cellgl/gl/extensions.h"

inline bool openProfileWindows(const char* program, int windows[2]) {
  int argc = 1;
  char name[64] = "";
  snprintf(name, sizeof name, "%s", program);
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(64, 64);
  windows[0] = glutCreateWindow("compatibility");
  glutDisplayFunc([] {});
  glutInitContextVersion(3, 3);
  glutInitContextProfile(GLUT_CORE_PROFILE);
  windows[1] = glutCreateWindow("core");
  glutDisplayFunc([] {});
  glutSetWindow(windows[0]);
  cellgl::initExtensions();
  return windows[0] != 0 && windows[1] != 0;
}

// Makes the window of profile (1: core) current; false, the benchmark skipped, when it does not
// hold the profile asked for.
inline bool enterProfile(benchmark::State& state, const int windows[2], int profile) {
  glutSetWindow(windows[profile]);
  if (cellgl::isCoreProfile() != (profile == 1)) {
    state.SkipWithError("the context is not of the profile asked for");
    return false;
  }
  state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  return true;
}

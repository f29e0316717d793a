// A plain GLX program (Xlib, glXCreateContext, no GLUT) whose GL loader is GLEW, using cellgl's
// texture, resource and extension headers. Draws and checks the picture of scene.h once; exit
// status 0 when the screenshot holds it.
#include <GL/glew.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

// cellgl's headers after GLEW's: they need GL types only, never an entry point of their own.
#include <cellgl/gl/extensions.h>
#include <cellgl/resource/file_lookup.h>
#include <cellgl/texture/texture_utils.h>

#include <cstdio>

#include "scene.h"

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::printf("no X display\n");
    return 1;
  }
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                      GLX_BLUE_SIZE, 8, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (visual == nullptr) {
    std::printf("no double-buffered RGB visual\n");
    return 1;
  }
  Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes windowAttributes = {};
  windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  windowAttributes.event_mask = StructureNotifyMask;
  Window window = XCreateWindow(display, root, 0, 0, 64, 48, 0, visual->depth, InputOutput,
                                visual->visual, CWColormap | CWEventMask, &windowAttributes);
  XMapWindow(display, window);
  for (XEvent event; XNextEvent(display, &event) == 0 && event.type != MapNotify;) {
  }
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  glXMakeCurrent(display, window, context);

  if (glewInit() != GLEW_OK || !GLEW_VERSION_1_3) {
    std::printf("glewInit failed\n");
    return 1;
  }
  cellgl::initExtensions();
  // An entry point GLEW loaded, beside cellgl's own.
  glActiveTexture(GL_TEXTURE0);
  bool ok = cellgl::isExtensionSupported("GL_ARB_multitexture") &&
            cellgl::fileExists("textures.zip") && drawAndCheck();
  glXSwapBuffers(display, window);
  std::printf("%s\n", ok ? "picture as expected" : "picture differs");

  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFree(visual);
  XCloseDisplay(display);
  return ok ? 0 : 1;
}

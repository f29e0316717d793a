#include "cellgl/gl/window_system.h"

#include <GL/glx.h>

#include "cellgl/gl/extensions.h"

#include <cstring>

namespace {

Display* currentDisplay() {
  return glXGetCurrentContext() != nullptr ? glXGetCurrentDisplay() : nullptr;
}

const char* getExtensionsString(HDC hdc) {
  Display* display = static_cast<Display*>(hdc);
  if (display == nullptr)
    return nullptr;
  return glXQueryExtensionsString(display, DefaultScreen(display));
}

using SwapIntervalMesa = int (*)(unsigned int);
using GetSwapIntervalMesa = int (*)();

// GLX_MESA_swap_control gives the swap interval of the current drawable, as WGL does.
BOOL swapInterval(int interval) {
  auto set = reinterpret_cast<SwapIntervalMesa>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
  return set != nullptr && interval >= 0 && set(static_cast<unsigned int>(interval)) == 0;
}

int getSwapInterval() {
  auto get = reinterpret_cast<GetSwapIntervalMesa>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXGetSwapIntervalMESA")));
  return get != nullptr ? get() : 0;
}

bool hasGlxExtension(const char* name) {
  return cellgl::isExtensionInString(name, getExtensionsString(currentDisplay()));
}

}  // namespace

const void* cellgl::currentContext() {
  return glXGetCurrentContext();
}

HDC wglGetCurrentDC() {
  return currentDisplay();
}

void* wglGetProcAddress(const char* name) {
  if (name == nullptr)
    return nullptr;
  if (std::strncmp(name, "wgl", 3) == 0) {
    // GLVND hands out a dispatch entry for any name at all, so wgl names never reach it.
    if (std::strcmp(name, "wglGetExtensionsStringARB") == 0)
      return reinterpret_cast<void*>(&getExtensionsString);
    bool swapControl = hasGlxExtension("GLX_MESA_swap_control");
    if (swapControl && std::strcmp(name, "wglSwapIntervalEXT") == 0)
      return reinterpret_cast<void*>(&swapInterval);
    if (swapControl && std::strcmp(name, "wglGetSwapIntervalEXT") == 0)
      return reinterpret_cast<void*>(&getSwapInterval);
    return nullptr;
  }
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

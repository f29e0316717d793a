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

template <typename T>
T glxCall(const char* name) {
  return reinterpret_cast<T>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// GLX_EXT_swap_control: the interval of the current drawable, as WGL's is of the window. A
// negative interval is refused here, since GLX would raise an X error for it.
BOOL swapIntervalExt(int interval) {
  static const auto set = glxCall<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT");
  Display* display = currentDisplay();
  GLXDrawable drawable = glXGetCurrentDrawable();
  if (display == nullptr || drawable == 0 || interval < 0)
    return 0;
  set(display, drawable, interval);
  return 1;
}

int getSwapIntervalExt() {
  Display* display = currentDisplay();
  GLXDrawable drawable = glXGetCurrentDrawable();
  unsigned int interval = 0;
  if (display != nullptr && drawable != 0)
    glXQueryDrawable(display, drawable, GLX_SWAP_INTERVAL_EXT, &interval);
  return static_cast<int>(interval);
}

// GLX_MESA_swap_control: the current drawable's interval too, with a status the driver gives.
BOOL swapIntervalMesa(int interval) {
  static const auto set = glxCall<PFNGLXSWAPINTERVALMESAPROC>("glXSwapIntervalMESA");
  return currentDisplay() != nullptr && interval >= 0 && set(static_cast<unsigned int>(interval)) == 0;
}

int getSwapIntervalMesa() {
  static const auto get = glxCall<PFNGLXGETSWAPINTERVALMESAPROC>("glXGetSwapIntervalMESA");
  return currentDisplay() != nullptr ? get() : 0;
}

// The swap-control pair GLX has for the current display. Mesa's client string lists both
// extensions whatever the driver does; its screen string lists only what the driver does. The
// EXT one counts only from the screen string: Mesa's software driver (Xvfb) lists it in the
// client string alone, and querying its interval there crashes in the driver. The MESA one
// reports a driver without swap control through its status, so the client string will do.
struct SwapControl {
  void* set = nullptr;
  void* get = nullptr;
};

SwapControl swapControl() {
  Display* display = currentDisplay();
  if (display == nullptr)
    return {};
  const char* screen = glXQueryExtensionsString(display, DefaultScreen(display));
  if (cellgl::isExtensionInString("GLX_EXT_swap_control", screen))
    return {reinterpret_cast<void*>(&swapIntervalExt), reinterpret_cast<void*>(&getSwapIntervalExt)};
  if (cellgl::isExtensionInString("GLX_MESA_swap_control", screen) ||
      cellgl::isExtensionInString("GLX_MESA_swap_control", glXGetClientString(display, GLX_EXTENSIONS)))
    return {reinterpret_cast<void*>(&swapIntervalMesa), reinterpret_cast<void*>(&getSwapIntervalMesa)};
  return {};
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
    if (std::strcmp(name, "wglSwapIntervalEXT") == 0)
      return swapControl().set;
    if (std::strcmp(name, "wglGetSwapIntervalEXT") == 0)
      return swapControl().get;
    return nullptr;
  }
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

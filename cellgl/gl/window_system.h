#pragma once
// The window-system layer: the WGL names the registry uses, answered on Linux through GLX.
// HDC is the current GLX display; the GLX extension string stands for the WGL one.
// Library sources only; the entry points' own types (entry_points.h) spell these as plain types.

typedef void* HDC;
typedef int BOOL;

// The current display as an opaque handle; null when no GLX context is current.
HDC wglGetCurrentDC();

// Looks up an entry point. "wgl" names are answered by this layer alone (null where Linux has
// no counterpart); every other name goes to glXGetProcAddressARB.
void* wglGetProcAddress(const char* name);

namespace cellgl {

// The current GLX context as an opaque key; null when none is current.
const void* currentContext();

}  // namespace cellgl

#pragma once
// The window-system layer: the WGL names the registry uses, answered on Linux through GLX.
// HDC is the current GLX display; the GLX extension string stands for the WGL one.

#include "cellgl/export.h"

typedef void* HDC;
typedef void* HPBUFFERARB;
typedef int BOOL;
typedef unsigned int UINT;
typedef float FLOAT;

typedef const char* (*PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC hdc);
typedef HPBUFFERARB (*PFNWGLCREATEPBUFFERARBPROC)(HDC hdc, int pixelFormat, int width, int height,
                                                  const int* attribList);
typedef HDC (*PFNWGLGETPBUFFERDCARBPROC)(HPBUFFERARB pbuffer);
typedef int (*PFNWGLRELEASEPBUFFERDCARBPROC)(HPBUFFERARB pbuffer, HDC hdc);
typedef BOOL (*PFNWGLDESTROYPBUFFERARBPROC)(HPBUFFERARB pbuffer);
typedef BOOL (*PFNWGLQUERYPBUFFERARBPROC)(HPBUFFERARB pbuffer, int attribute, int* value);
typedef BOOL (*PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC hdc, const int* attribIList, const FLOAT* attribFList,
                                              UINT maxFormats, int* formats, UINT* numFormats);
typedef BOOL (*PFNWGLBINDTEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
typedef BOOL (*PFNWGLRELEASETEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
typedef BOOL (*PFNWGLSETPBUFFERATTRIBARBPROC)(HPBUFFERARB pbuffer, const int* attribList);
typedef BOOL (*PFNWGLSWAPINTERVALEXTPROC)(int interval);
typedef int (*PFNWGLGETSWAPINTERVALEXTPROC)(void);

// The current display as an opaque handle; null when no GLX context is current.
CELLGL_API HDC wglGetCurrentDC();

// Looks up an entry point. "wgl" names are answered by this layer alone (null where Linux has
// no counterpart); every other name goes to glXGetProcAddressARB.
CELLGL_API void* wglGetProcAddress(const char* name);

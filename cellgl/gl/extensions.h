#pragma once
// Extension registry: entry-point loading, extension tests by name, the context's version and
// profile, feature tests and the capability report. A GL context must be current before any of
// these runs, on the calling thread: GL calls stay on the thread whose context is current
// (isExtensionInString alone needs none). In a core profile the extension list is read with
// glGetStringi.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// Loads every entry point once; later calls do nothing.
void initExtensions();

// True when name ends an occurrence in text that is followed by white space or the end.
// The character before an occurrence is not examined. An empty name or null text gives false.
bool isExtensionInString(const char* name, const char* text);

// Tests the GL extension string, then the window-system one.
bool isExtensionSupported(const char* name);

// The GL extension names, separated by spaces. The text belongs to the current context: use it
// while that context lives. In a compatibility context it is the driver's own string; in a core
// profile the names are joined once per GLX context and the text kept until a later context at
// the same address, with another name count, joins its own.
const char* getGlExtensionsString();
// GLX's extension string of the current display, which stands for the WGL one; valid while the
// display is open. Never null: an empty string when the window system has no extension string.
const char* getWglExtensionsString();

// Returns only when every name in list (separated by blanks, commas, semicolons or tabs) is
// supported; otherwise prints "Error - extension %s not supported.\n" to stderr and exits with 1.
void assertExtensionsSupported(const char* list);

// True when the current context is a core profile (GL 3.2 or later without the compatibility
// features). Each call asks the context (its version string and profile mask).
bool isCoreProfile();
// The current context's GL version as major * 10 + minor (45 for 4.5); 0 without a context.
int getGlVersion();

// Features whose extensions a core profile does not list, having them from its version.
enum class Feature {
  glsl,                // GL_ARB_shading_language_100, _shader_objects, _vertex_shader, _fragment_shader; 2.0
  framebufferObjects,  // EXT_framebuffer_object; 3.0
  cubeMaps,            // GL_ARB_texture_cube_map; 1.3
  textures3D,          // GL_EXT_texture3D; 1.2
  multitexture,        // GL_ARB_multitexture; 1.3
  mipmapGeneration,    // GL_SGIS_generate_mipmap; 3.0 (glGenerateMipmap)
  srgbS3tc,            // GL_EXT_texture_compression_s3tc_srgb, or GL_EXT_texture_sRGB with
                       // GL_EXT_texture_compression_s3tc; extensions in every profile
};
// In a core profile the GL version answers; otherwise the extensions do, tested in the order
// listed and no further than the answer needs.
bool isFeatureSupported(Feature feature);

// Loads the window-system pointers (initExtensions calls it): wglGetExtensionsStringARB, and
// wglSwapIntervalEXT and wglGetSwapIntervalEXT where GLX has swap control. False when there is
// no window-system extension string (no current context).
bool initWglExtensions();
// The entry point of a GL or wgl name; null for a wgl name GLX cannot answer.
void* getProcAddress(const char* name);

// Prints vendor, renderer, version and the supported extensions of a short list to stdout.
void printGlInfo();

}  // namespace cellgl
CELLGL_PUBLIC_END

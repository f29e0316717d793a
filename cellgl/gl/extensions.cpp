#include "cellgl/gl/extensions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The macros of gl_api.h would rename the pointers' own definitions: define them by their real names.
#define ENTRY(type, name) type cg_##name = nullptr;
#define WGL_ENTRY ENTRY
#include "cellgl/gl/entry_points.inc"
#undef WGL_ENTRY
#undef ENTRY

namespace cellgl {

namespace {

bool extensionsLoaded = false;

// The end of the string or C white space, whatever the locale.
bool isNameEnd(char c) {
  switch (c) {
    case '\0':
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return true;
    default:
      return false;
  }
}

template <typename T>
void load(T& pointer, const char* name) {
  pointer = reinterpret_cast<T>(getProcAddress(name));
}

}  // namespace

void* getProcAddress(const char* name) {
  return wglGetProcAddress(name);
}

bool isExtensionInString(const char* name, const char* text) {
  if (name == nullptr || text == nullptr || *name == '\0')
    return false;
  size_t nameLength = std::strlen(name);
  const char* at = text;
  while ((at = std::strstr(at, name)) != nullptr) {
    at += nameLength;
    if (isNameEnd(*at))
      return true;
  }
  return false;
}

void initExtensions() {
  if (extensionsLoaded)
    return;
#define ENTRY(type, name) load(cg_##name, #name);
#define WGL_ENTRY(type, name)
#include "cellgl/gl/entry_points.inc"
#undef WGL_ENTRY
#undef ENTRY
  initWglExtensions();
  extensionsLoaded = true;
}

bool initWglExtensions() {
  load(cg_wglGetExtensionsStringARB, "wglGetExtensionsStringARB");
  if (cg_wglGetExtensionsStringARB == nullptr)
    return false;
  const char* s = cg_wglGetExtensionsStringARB(wglGetCurrentDC());
  if (s == nullptr)
    return false;
  if (std::strstr(s, "WGL_ARB_pbuffer") != nullptr) {
    load(cg_wglCreatePbufferARB, "wglCreatePbufferARB");
    load(cg_wglGetPbufferDCARB, "wglGetPbufferDCARB");
    load(cg_wglReleasePbufferDCARB, "wglReleasePbufferDCARB");
    load(cg_wglDestroyPbufferARB, "wglDestroyPbufferARB");
    load(cg_wglQueryPbufferARB, "wglQueryPbufferARB");
  }
  if (std::strstr(s, "WGL_ARB_pixel_format") != nullptr)
    load(cg_wglChoosePixelFormatARB, "wglChoosePixelFormatARB");
  if (std::strstr(s, "WGL_ARB_render_texture") != nullptr) {
    load(cg_wglBindTexImageARB, "wglBindTexImageARB");
    load(cg_wglReleaseTexImageARB, "wglReleaseTexImageARB");
    load(cg_wglSetPbufferAttribARB, "wglSetPbufferAttribARB");
  }
  if (std::strstr(s, "WGL_EXT_swap_control") != nullptr) {
    load(cg_wglSwapIntervalEXT, "wglSwapIntervalEXT");
    load(cg_wglGetSwapIntervalEXT, "wglGetSwapIntervalEXT");
  }
  return true;
}

const char* getGlExtensionsString() {
  initExtensions();
  return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

const char* getWglExtensionsString() {
  initExtensions();
  if (cg_wglGetExtensionsStringARB == nullptr)
    return "";
  const char* s = cg_wglGetExtensionsStringARB(wglGetCurrentDC());
  return s != nullptr ? s : "";
}

bool isExtensionSupported(const char* name) {
  initExtensions();
  if (isExtensionInString(name, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))))
    return true;
  if (cg_wglGetExtensionsStringARB == nullptr)
    return false;
  return isExtensionInString(name, cg_wglGetExtensionsStringARB(wglGetCurrentDC()));
}

int getGlVersion() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0;
  int minor = 0;
  // "4.5 (Core Profile) Mesa 22.3.6", "2.1 Mesa ...": the version leads the string.
  if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2)
    return 0;
  return major * 10 + minor;
}

bool isCoreProfile() {
  if (getGlVersion() < 32)
    return false;
  GLint mask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  return (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

void assertExtensionsSupported(const char* list) {
  static const char delimiters[] = " ,;\t";
  if (list == nullptr)
    return;
  // Names are cut out of a private copy; the caller's text stays as it is.
  char* copy = strdup(list);
  if (copy == nullptr)
    return;
  char* name = copy + std::strspn(copy, delimiters);
  while (*name != '\0') {
    char* end = name + std::strcspn(name, delimiters);
    char* next = *end != '\0' ? end + 1 : end;
    *end = '\0';
    if (!isExtensionSupported(name)) {
      std::fprintf(stderr, "Error - extension %s not supported.\n", name);
      std::free(copy);
      std::exit(1);
    }
    name = next + std::strspn(next, delimiters);
  }
  std::free(copy);
}

void printGlInfo() {
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  std::printf("Graphics card and driver information:\n");
  std::printf("Vendor:   %s\nRenderer: %s\nVersion:  %s\n", vendor ? vendor : "", renderer ? renderer : "",
              version ? version : "");

  struct Row {
    const char* name;
    GLenum limit;  // 0: none
    const char* text;
  };
  static const Row rows[] = {
      {"GL_ARB_multitexture", GL_MAX_TEXTURE_UNITS_ARB, "ARB_multitexture supported.\nMax texture units %d.\n"},
      {"GL_NV_register_combiners", GL_MAX_GENERAL_COMBINERS_NV,
       "NV_register_combiners supported.\nMax general combiners %d.\n"},
      {"GL_ARB_vertex_buffer_object", 0, "VBO supported.\n"},
      {"GL_NV_occlusion_query", 0, "NV_occlusion_query extension supported.\n"},
      {"GL_SGIS_generate_mipmap", 0, "GL_SGIS_generate_mipmap extension supported.\n"},
      {"GL_ARB_vertex_program", 0, "GL_ARB_vertex_program extension supported.\n"},
  };
  for (const Row& row : rows) {
    if (!isExtensionSupported(row.name))
      continue;
    if (row.limit != 0) {
      GLint value = 0;
      glGetIntegerv(row.limit, &value);
      std::printf(row.text, value);
    } else {
      std::fputs(row.text, stdout);
    }
  }
}

}  // namespace cellgl

#include "cellgl/gl/extensions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "cellgl/error_state.h"
#include "cellgl/gl/gl_api.h"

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

// The version and profile of the current context, read at each call: a string and an integer
// query cost less than asking GLX which context is current.
struct Profile {
  int version = 0;  // major * 10 + minor
  bool core = false;
};

Profile currentProfile() {
  Profile profile;
  const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // "major.minor" begins the text, a vendor part may follow.
  if (text == nullptr || !std::isdigit(static_cast<unsigned char>(text[0])) || text[1] != '.' ||
      !std::isdigit(static_cast<unsigned char>(text[2])))
    return profile;
  profile.version = 10 * (text[0] - '0') + (text[2] - '0');
  // Profiles begin with 3.2; asking an earlier context would raise GL_INVALID_ENUM.
  if (profile.version >= 32) {
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    profile.core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  }
  return profile;
}

// A core profile's extension names, joined once per context. Entries are never removed, so the
// text stays valid for the life of its context; a name count other than the one joined (a new
// context at the address of an old one) joins them again.
struct JoinedNames {
  GLint count = -1;
  std::string text;
};
std::mutex joinedMutex;
std::map<const void*, JoinedNames> joinedByContext;

// A core profile has no GL_EXTENSIONS string: its names one by one from glGetStringi, joined.
const char* joinedNames() {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  std::lock_guard<std::mutex> lock(joinedMutex);
  JoinedNames& names = joinedByContext[currentContext()];
  if (names.count != count && glGetStringi != nullptr) {
    std::string text;
    for (GLint i = 0; i < count; ++i) {
      const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
      if (name == nullptr)
        continue;
      if (!text.empty())
        text += ' ';
      text += reinterpret_cast<const char*>(name);
    }
    names.text = std::move(text);
    names.count = count;
  }
  return names.text.c_str();
}

// The GL extension names of the current context; null when GL gives none.
const char* glExtensionNames() {
  if (currentProfile().core)
    return joinedNames();
  return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

bool allSupported(const char* const* names) {
  for (; *names != nullptr; ++names) {
    if (!isExtensionSupported(*names))
      return false;
  }
  return true;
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
  // Each window-system pointer is null where GLX has no counterpart (window_system.cpp).
#define ENTRY(type, name)
#define WGL_ENTRY(type, name) load(cg_##name, #name);
#include "cellgl/gl/entry_points.inc"
#undef WGL_ENTRY
#undef ENTRY
  return cg_wglGetExtensionsStringARB != nullptr && cg_wglGetExtensionsStringARB(wglGetCurrentDC()) != nullptr;
}

const char* getGlExtensionsString() {
  initExtensions();
  return glExtensionNames();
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
  if (isExtensionInString(name, glExtensionNames()))
    return true;
  if (cg_wglGetExtensionsStringARB == nullptr)
    return false;
  return isExtensionInString(name, cg_wglGetExtensionsStringARB(wglGetCurrentDC()));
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
      sendMessage(MessageKind::error, stderr, "Error - extension %s not supported.\n", escapeName(name).c_str());
      std::free(copy);
      std::exit(1);
    }
    name = next + std::strspn(next, delimiters);
  }
  std::free(copy);
}

bool isCoreProfile() {
  return currentProfile().core;
}

int getGlVersion() {
  return currentProfile().version;
}

bool isFeatureSupported(Feature feature) {
  struct Row {
    Feature feature;
    int coreVersion;
    const char* names[5];  // all needed outside a core profile; null-terminated
  };
  static const Row rows[] = {
      {Feature::glsl, 20,
       {"GL_ARB_shading_language_100", "GL_ARB_shader_objects", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader",
        nullptr}},
      {Feature::framebufferObjects, 30, {"EXT_framebuffer_object", nullptr}},
      {Feature::cubeMaps, 13, {"GL_ARB_texture_cube_map", nullptr}},
      {Feature::textures3D, 12, {"GL_EXT_texture3D", nullptr}},
      {Feature::multitexture, 13, {"GL_ARB_multitexture", nullptr}},
      {Feature::mipmapGeneration, 30, {"GL_SGIS_generate_mipmap", nullptr}},
  };
  if (feature == Feature::srgbS3tc) {
    static const char* const srgbWithS3tc[] = {"GL_EXT_texture_sRGB", "GL_EXT_texture_compression_s3tc", nullptr};
    return isExtensionSupported("GL_EXT_texture_compression_s3tc_srgb") || allSupported(srgbWithS3tc);
  }
  for (const Row& row : rows) {
    if (row.feature != feature)
      continue;
    const Profile profile = currentProfile();
    return profile.core ? profile.version >= row.coreVersion : allSupported(row.names);
  }
  return false;
}

void printGlInfo() {
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // The report is one message, so a handler gets it whole.
  std::string report = "Graphics card and driver information:\n";
  report += std::string("Vendor:   ") + (vendor ? vendor : "") + "\nRenderer: " + (renderer ? renderer : "") +
            "\nVersion:  " + (version ? version : "") + "\n";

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
  // A core profile has none of the fixed-function limits these rows report.
  const bool core = isCoreProfile();
  for (const Row& row : rows) {
    if ((core && row.limit != 0) || !isExtensionSupported(row.name))
      continue;
    if (row.limit != 0) {
      GLint value = 0;
      glGetIntegerv(row.limit, &value);
      char line[128];
      std::snprintf(line, sizeof line, row.text, value);
      report += line;
    } else {
      report += row.text;
    }
  }
  sendMessage(MessageKind::info, stdout, "%s", report.c_str());
}

}  // namespace cellgl

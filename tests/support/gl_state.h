#pragma once
// Reading back GL state in tests: numbers, matrices, texture parameters, level sizes, texels and
// framebuffer attachments. A query the driver refuses leaves -1, which no state takes.

#include <array>
#include <cstring>
#include <vector>

#include "cellgl/gl/entry_points.h"

using Matrix = std::array<GLfloat, 16>;

inline GLint integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

inline bool boolean(GLenum name) {
  GLboolean value = GL_FALSE;
  glGetBooleanv(name, &value);
  return value == GL_TRUE;
}

inline Matrix matrix(GLenum name) {
  Matrix m{};
  glGetFloatv(name, m.data());
  return m;
}

inline std::array<GLint, 4> viewport() {
  std::array<GLint, 4> v{-1, -1, -1, -1};
  glGetIntegerv(GL_VIEWPORT, v.data());
  return v;
}

// Of the texture bound to target.
inline GLint textureParameter(GLenum target, GLenum name) {
  GLint value = -1;
  glGetTexParameteriv(target, name, &value);
  return value;
}

inline GLint levelParameter(GLenum target, int level, GLenum name) {
  GLint value = -1;
  glGetTexLevelParameteriv(target, level, name, &value);
  return value;
}

struct LevelSize {
  int width, height, depth;
  bool operator==(const LevelSize& o) const { return width == o.width && height == o.height && depth == o.depth; }
};

inline LevelSize levelSize(GLenum target, int level) {
  return {levelParameter(target, level, GL_TEXTURE_WIDTH), levelParameter(target, level, GL_TEXTURE_HEIGHT),
          levelParameter(target, level, GL_TEXTURE_DEPTH)};
}

// The sizes of the levels present, level 0 first, up to the first empty one.
inline std::vector<LevelSize> levelSizes(GLenum target, int maxLevels = 16) {
  std::vector<LevelSize> sizes;
  for (int level = 0; level < maxLevels; ++level) {
    LevelSize size = levelSize(target, level);
    if (size.width <= 0)
      break;
    sizes.push_back(size);
  }
  return sizes;
}

// Tightly packed texels of one level in the given format.
inline std::vector<unsigned char> texels(GLenum target, int level, GLenum format, int components) {
  LevelSize size = levelSize(target, level);
  std::vector<unsigned char> bytes(size_t(size.width) * size.height * size.depth * components);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, bytes.data());
  return bytes;
}

inline GLuint boundFramebuffer() {
  return static_cast<GLuint>(integer(GL_FRAMEBUFFER_BINDING_EXT));
}

// Of what is attached at point of framebuffer; the binding is left as it was.
inline GLint attachment(GLuint framebuffer, GLenum point, GLenum name) {
  GLint previous = integer(GL_FRAMEBUFFER_BINDING_EXT);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  GLint value = -1;
  glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, point, name, &value);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
  return value;
}

// Binds renderbuffer and reads one of its parameters.
inline GLint renderbufferParameter(GLuint renderbuffer, GLenum name) {
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
  GLint value = -1;
  glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, name, &value);
  return value;
}

// Read from the driver's own extension string, apart from the registry under test.
inline bool hasS3tc() {
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return extensions != nullptr && std::strstr(extensions, "GL_EXT_texture_compression_s3tc") != nullptr;
}

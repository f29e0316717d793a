#pragma once
// Reading back what a texture holds: parameters, level sizes and texels of the bound texture.

#include <cstring>
#include <vector>

#include "cellgl/gl/entry_points.h"
#include "tests/support/gl_context.h"

using namespace cellgl;

struct LevelSize {
  int width, height, depth;
  bool operator==(const LevelSize& o) const { return width == o.width && height == o.height && depth == o.depth; }
};

inline GLint textureParameter(GLenum target, GLenum name) {
  GLint value = -1;
  glGetTexParameteriv(target, name, &value);
  return value;
}

inline GLint boundTexture(GLenum binding) {
  GLint value = -1;
  glGetIntegerv(binding, &value);
  return value;
}

inline LevelSize levelSize(GLenum target, int level) {
  LevelSize size{-1, -1, -1};
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &size.width);
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &size.height);
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_DEPTH, &size.depth);
  return size;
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

// Read from the driver's own extension string, apart from the registry under test.
inline bool hasS3tc() {
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return extensions != nullptr && std::strstr(extensions, "GL_EXT_texture_compression_s3tc") != nullptr;
}

// A GL test with one texture name of its own (deleted after it) and byte-aligned rows both ways.
class TextureObjectTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    glGenTextures(1, &texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  void TearDown() override {
    glDeleteTextures(1, &texture);
    GlTest::TearDown();
  }

  GLint level(GLenum target, int lod, GLenum what) {
    GLint value = -1;
    glGetTexLevelParameteriv(target, lod, what, &value);
    return value;
  }

  GLuint texture = 0;
};

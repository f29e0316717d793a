#pragma once
// What a program with its own GL loader does with cellgl, included after the loader's header:
// a GLUT window, cellgl's registry, textures from a file served by a source of its own, and
// calls through the loader beside cellgl's. Each failed check prints a line to stderr.

#include <GL/freeglut.h>

#include <cellgl/gl/extensions.h>
#include <cellgl/resource/file_lookup.h>
#include <cellgl/resource/memory_file.h>
#include <cellgl/texture/texture_utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace consumer {

// 2 x 2 RGB texels, bottom row first; each channel's four values sum to a multiple of four, so
// the 1 x 1 mip level is their exact mean.
const unsigned char texels[12] = {200, 0, 40, 100, 8, 80, 0, 16, 120, 100, 24, 0};
const unsigned char mean[3] = {100, 12, 60};

// The texels as an uncompressed 24-bit TGA file (rows bottom first, bytes blue, green, red).
std::string tgaFile() {
  std::string file(18, '\0');
  file[2] = 2;  // true colour
  file[12] = 2;  // width
  file[14] = 2;  // height
  file[16] = 24;
  for (int i = 0; i < 4; ++i) {
    file += static_cast<char>(texels[3 * i + 2]);
    file += static_cast<char>(texels[3 * i + 1]);
    file += static_cast<char>(texels[3 * i]);
  }
  return file;
}

// Serves one file from memory under its name.
class OneFileSource : public cellgl::FileSource {
 public:
  OneFileSource(const char* name_, std::string data_) : name(name_), data(std::move(data_)) {}
  bool isOk() const override { return true; }
  cellgl::MemoryFile* getFile(const std::string& wanted) override {
    if (wanted != name)
      return nullptr;
    // The memory file adopts a malloc'd buffer.
    void* copy = std::malloc(data.size());
    if (copy == nullptr)
      return nullptr;
    std::memcpy(copy, data.data(), data.size());
    return new cellgl::MemoryFile(copy, static_cast<int>(data.size()));
  }

 private:
  std::string name;
  std::string data;
};

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

void displayNothing() {}

// A double-buffered GLUT window with a compatibility context, current.
bool openWindow(const char* title) {
  int argc = 1;
  char name[] = "consumer";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(64, 64);
  int window = glutCreateWindow(title);
  glutDisplayFunc(displayNothing);
  return window != 0;
}

// Level's size and RGB texels of the bound 2D texture.
bool levelIs(int level, int side, const unsigned char* expected) {
  GLint width = 0;
  GLint height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
  if (width != side || height != side)
    return false;
  unsigned char read[12] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, read);
  return std::memcmp(read, expected, static_cast<size_t>(3 * side * side)) == 0;
}

// cellgl's calls beside the loader's; the number of failed checks.
int runChecks() {
  cellgl::initExtensions();
  check(cellgl::isExtensionSupported("GL_ARB_multitexture"), "isExtensionSupported(GL_ARB_multitexture)");
  check(!cellgl::isExtensionSupported("GL_CELLGL_no_such_extension"), "an unknown extension is not supported");
  check(cellgl::registerSource(new OneFileSource("consumer.tga", tgaFile())), "registerSource");

  // cellgl builds the mip levels itself.
  GLuint mipmapped = cellgl::createTexture2D(true, "consumer.tga");
  check(mipmapped != 0, "createTexture2D(true)");
  check(levelIs(0, 2, texels), "mipmapped texture, level 0");
  check(levelIs(1, 1, mean), "mipmapped texture, level 1");

  // The loader's glGenerateMipmap fills the levels of a texture cellgl made.
  GLuint plain = cellgl::createTexture2D(false, "consumer.tga");
  check(plain != 0 && plain != mipmapped, "createTexture2D(false)");
  check(levelIs(0, 2, texels), "plain texture, level 0");
  glGenerateMipmap(GL_TEXTURE_2D);
  check(levelIs(1, 1, mean), "level 1 from the loader's glGenerateMipmap");

  // A call the loader resolves that cellgl also loads under its own pointer.
  glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
  GLint equation = 0;
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
  check(equation == GL_FUNC_REVERSE_SUBTRACT, "glBlendEquation through the loader");

  glDeleteTextures(1, &mipmapped);
  glDeleteTextures(1, &plain);
  check(glGetError() == GL_NO_ERROR, "no GL error");
  return failures;
}

}  // namespace consumer

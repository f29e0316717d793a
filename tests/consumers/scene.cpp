#include "scene.h"

#include <GL/gl.h>

#include <cellgl/resource/file_lookup.h>
#include <cellgl/resource/zip_source.h>
#include <cellgl/texture/screenshot.h>
#include <cellgl/texture/texture_utils.h>

#include <cstdio>
#include <vector>

namespace {

// The 2 x 2 picture both texture files hold, top row first, as RGB.
const unsigned char picture[2][2][3] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};

// Draws the texture in fileName over the quad from x0 to x1 (normalised device coordinates),
// upright (image row 0, the bottom one, at t = 0) and texel for texel: nearest filtering, the
// texture's colours replacing the fragment's.
bool drawTexture(const char* fileName, float x0, float x1) {
  GLuint texture = cellgl::createTexture2D(false, fileName);
  if (texture == 0) {
    std::printf("%s: no texture\n", fileName);
    return false;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x0, -1);
  glTexCoord2f(1, 0);
  glVertex2f(x1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(x1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(x0, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &texture);
  return true;
}

// The pixels of an uncompressed 24-bit TGA file, bottom row first, as RGB.
bool readTga(const char* fileName, int& width, int& height, std::vector<unsigned char>& rgb) {
  std::FILE* file = std::fopen(fileName, "rb");
  if (file == nullptr)
    return false;
  unsigned char header[18];
  bool ok = std::fread(header, 1, 18, file) == 18 && header[2] == 2 && header[16] == 24;
  width = header[12] | header[13] << 8;
  height = header[14] | header[15] << 8;
  bool topFirst = (header[17] & 0x20) != 0;
  std::vector<unsigned char> bgr(size_t(width) * height * 3);
  ok = ok && std::fseek(file, header[0], SEEK_CUR) == 0 &&
       std::fread(bgr.data(), 1, bgr.size(), file) == bgr.size();
  std::fclose(file);
  rgb.resize(bgr.size());
  for (int y = 0; ok && y < height; ++y) {
    const unsigned char* row = &bgr[size_t(topFirst ? height - 1 - y : y) * width * 3];
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(size_t(y) * width + x) * 3 + c] = row[x * 3 + 2 - c];
  }
  return ok;
}

}  // namespace

bool drawAndCheck() {
  if (!cellgl::addZipSource("textures.zip") || !cellgl::addFolderSource("images")) {
    std::printf("cannot register the sources\n");
    return false;
  }
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!drawTexture("zipped.tga", -1, 0) || !drawTexture("folder.png", 0, 1))
    return false;
  if (!cellgl::saveScreenshot("shot.tga", GL_BACK)) {
    std::printf("no screenshot\n");
    return false;
  }

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  if (!readTga("shot.tga", width, height, rgb) || width != viewport[2] || height != viewport[3]) {
    std::printf("shot.tga: not a %d x %d TGA file\n", viewport[2], viewport[3]);
    return false;
  }
  // Each quad is half the window; each texel a quarter of the window's width, half its height.
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* want = picture[y * 2 / height == 1 ? 0 : 1][x * 4 / width % 2];
      const unsigned char* got = &rgb[(size_t(y) * width + x) * 3];
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
        if (wrong++ == 0)
          std::printf("pixel (%d, %d) from the bottom left: %d %d %d, expected %d %d %d\n", x, y,
                      got[0], got[1], got[2], want[0], want[1], want[2]);
      }
    }
  }
  if (wrong != 0)
    std::printf("%d of %d pixels differ\n", wrong, width * height);
  return wrong == 0;
}

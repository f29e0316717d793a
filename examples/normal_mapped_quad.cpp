// A quad bump-mapped from a height map: the normal map made from heights.png is lit per pixel by
// a point light circling above it. Texture unit 0 normalises the light vector through the
// normalization cube map, unit 1 takes its DOT3 product with the normal map's normal.
//
//   normal_mapped_quad [--frames N --screenshot picture.tga]
//
// heights.png lies next to the executable; example_window.h has the options and the frame loop.
#include "example_window.h"

#include <cellgl/texture/normal_map.h>
#include <cellgl/texture/texture_utils.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

const int windowSize = 512;
// The quad's corners in window pixels (y downwards) and the light's height above it.
const float quadLeft = 32, quadTop = 32, quadSize = 448;
const float lightHeight = 160;
// The bumps' steepness: a height step of 1 across one texel tilts the normal by atan(8).
const float bumpScale = 8.0f;

GLuint normalMap = 0;
GLuint normalization = 0;

// One corner: (s, t) on the normal map and the light vector in the normal map's frame. Image
// row 0 (t = 0) is the picture's bottom row and goes at the bottom; s runs to the right. A
// normal's x axis follows the rows (up the window), its y axis runs against s (to the left) and
// z comes out of the window, so a window vector (dx right, dy down, dz out) is (-dy, -dx, dz).
void corner(float s, float t, const float lightAt[2]) {
  float x = quadLeft + s * quadSize, y = quadTop + (1 - t) * quadSize;
  float dx = lightAt[0] - x, dy = lightAt[1] - y;
  glMultiTexCoord3f(GL_TEXTURE0, -dy, -dx, lightHeight);
  glMultiTexCoord2f(GL_TEXTURE1, s, t);
  glVertex2f(x, y);
}

void display() {
  glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, windowSize, windowSize, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_CUBE_MAP);
  glBindTexture(GL_TEXTURE_CUBE_MAP, normalization);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, normalMap);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);

  // The light circles the quad's centre, a quarter turn every 60 frames, from its right edge.
  float angle = 0.026179939f * float(example::framesDrawn);
  float radius = 0.4f * quadSize;
  const float lightAt[2] = {quadLeft + quadSize / 2 + radius * std::cos(angle),
                            quadTop + quadSize / 2 - radius * std::sin(angle)};
  glBegin(GL_QUADS);
  corner(0, 1, lightAt);
  corner(0, 0, lightAt);
  corner(1, 0, lightAt);
  corner(1, 1, lightAt);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);

  example::endFrame();
}

}  // namespace

int main(int argc, char** argv) {
  if (!example::openWindow(argc, argv, 0, windowSize, "cellgl: normal-mapped quad", display))
    return 2;
  std::string heights = example::programFolder() + "heights.png";
  normalMap = cellgl::createNormalMapFromHeights(true, heights.c_str(), bumpScale);
  normalization = cellgl::createNormalizationCubeMap(64, false);
  if (normalMap == 0 || normalization == 0) {
    std::fprintf(stderr, "Cannot make the textures (%s)\n", heights.c_str());
    return 1;
  }
  // GLUT's main loop never returns: the program ends by exit() from a callback.
  glutMainLoop();
  return 0;
}

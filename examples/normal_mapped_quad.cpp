// A quad bump-mapped from a height map: the normal map made from heights.png is lit per pixel by
// a point light circling above it. Texture unit 0 normalises the light vector through the
// normalization cube map, unit 1 takes its DOT3 product with the normal map's normal.
//
//   normal_mapped_quad [--frames N --screenshot picture.tga]
//
// heights.png lies next to the executable. With --frames the program draws N frames, saves the
// last one from the back buffer before swapping and ends; otherwise Esc or q ends it.
#include <cellgl/gl/extensions.h>
#include <cellgl/resource/file_lookup.h>
#include <cellgl/texture/normal_map.h>
#include <cellgl/texture/screenshot.h>
#include <cellgl/texture/texture_utils.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int windowSize = 512;
// The quad's corners in window pixels (y downwards) and the light's height above it.
const float quadLeft = 32, quadTop = 32, quadSize = 448;
const float lightHeight = 160;
// The bumps' steepness: a height step of 1 across one texel tilts the normal by atan(8).
const float bumpScale = 8.0f;

struct Options {
  int frames = 0;  // 0: run until a key ends the program
  const char* screenshot = nullptr;
};

Options options;
int framesDrawn = 0;
GLuint normalMap = 0;
GLuint normalization = 0;

bool parseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
      options.frames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      options.screenshot = argv[++i];
    else
      return false;
  }
  return options.frames >= 0;
}

// The folder of this executable with its final '/', where the build puts the data files.
std::string programFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  path[length] = '\0';
  return cellgl::getDirName(path);
}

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
  float angle = 0.026179939f * float(framesDrawn);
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

  ++framesDrawn;
  // The last frame is saved before the swap: afterwards the back buffer is undefined.
  bool last = options.frames > 0 && framesDrawn >= options.frames;
  bool saved = !last || options.screenshot == nullptr || cellgl::saveScreenshot(options.screenshot, GL_BACK);
  if (!saved)
    std::fprintf(stderr, "Cannot save %s\n", options.screenshot);
  glutSwapBuffers();
  if (last)
    std::exit(saved ? 0 : 1);
  glutPostRedisplay();
}

void reshape(int width, int height) {
  glViewport(0, 0, width, height);
}

void keyboard(unsigned char key, int, int) {
  if (key == 27 || key == 'q' || key == 'Q')
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  if (!parseOptions(argc, argv)) {
    std::fprintf(stderr, "usage: %s [--frames N] [--screenshot picture.tga]\n", argv[0]);
    return 2;
  }
  // The texture utilities set fixed-function state: they need a compatibility-profile context,
  // which is what GLUT makes unless asked otherwise.
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(windowSize, windowSize);
  glutCreateWindow("cellgl: normal-mapped quad");
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);

  cellgl::initExtensions();
  std::string heights = programFolder() + "heights.png";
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

// A sky box from a cube-map DDS file around a sphere lit per pixel through the normalization
// cube map: the cube map turns each pixel's interpolated normal into a unit vector, and the DOT3
// texture combiner takes its dot product with the light direction.
//
//   sky_box [--frames N --screenshot picture.tga]
//
// sky.dds lies next to the executable. The view turns a little every frame. With --frames the
// program draws N frames, saves the last one from the back buffer before swapping and ends;
// otherwise Esc or q ends it.
#include <cellgl/gl/extensions.h>
#include <cellgl/resource/file_lookup.h>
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
// The light comes from the upper left, in front of the sphere (eye space, unit length).
const float light[3] = {-0.48f, 0.6f, 0.64f};

struct Options {
  int frames = 0;  // 0: run until a key ends the program
  const char* screenshot = nullptr;
};

Options options;
int framesDrawn = 0;
GLuint sky = 0;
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

// The cube from -1 to 1; each corner's texture coordinate is its own direction.
void drawSkyBox() {
  static const int faces[6][4][3] = {
      {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},      {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}},
      {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},      {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
      {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}},      {{1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}},
  };
  glEnable(GL_TEXTURE_CUBE_MAP);
  glBindTexture(GL_TEXTURE_CUBE_MAP, sky);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  for (const auto& face : faces) {
    for (const auto& corner : face) {
      glTexCoord3f(float(corner[0]), float(corner[1]), float(corner[2]));
      glVertex3f(float(corner[0]), float(corner[1]), float(corner[2]));
    }
  }
  glEnd();
}

// The sphere's eye-space normals, generated as texture coordinates, look up the normalization
// cube map; DOT3 with the light direction (stored in the environment colour as the cube map
// stores vectors) leaves the diffuse term in every colour channel.
void drawLitSphere() {
  glBindTexture(GL_TEXTURE_CUBE_MAP, normalization);
  for (GLenum coordinate : {GL_S, GL_T, GL_R})
    glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_GEN_R);
  const float encoded[4] = {0.5f + 0.5f * light[0], 0.5f + 0.5f * light[1], 0.5f + 0.5f * light[2], 1.0f};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, encoded);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
  glEnable(GL_DEPTH_TEST);
  glutSolidSphere(0.45, 64, 48);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
}

void display() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(90.0, 1.0, 0.1, 10.0);
  glMatrixMode(GL_MODELVIEW);
  // Looking a little up, turning to the right from -Z towards +X as the frames pass.
  glLoadIdentity();
  glRotatef(-20.0f, 1, 0, 0);
  glRotatef(30.0f + 0.5f * float(framesDrawn), 0, 1, 0);
  drawSkyBox();
  glLoadIdentity();
  glTranslatef(0, 0, -1.5f);
  drawLitSphere();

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
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(windowSize, windowSize);
  glutCreateWindow("cellgl: sky box and normalization cube map");
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);

  cellgl::initExtensions();
  std::string skyFile = programFolder() + "sky.dds";
  sky = cellgl::createCubeMapFromDds(false, skyFile.c_str());
  normalization = cellgl::createNormalizationCubeMap(64, false);
  if (sky == 0 || normalization == 0) {
    std::fprintf(stderr, "Cannot make the cube maps (%s)\n", skyFile.c_str());
    return 1;
  }
  // GLUT's main loop never returns: the program ends by exit() from a callback.
  glutMainLoop();
  return 0;
}

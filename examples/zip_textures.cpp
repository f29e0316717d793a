// Textures from a ZIP archive on four quads: a paletted PNG, an RLE TGA, a DXT1 and a DXT5 DDS.
//
//   zip_textures [--frames N --screenshot picture.tga]
//
// textures.zip lies next to the executable. With --frames the program draws N frames, saves the
// last one from the back buffer before swapping and ends; otherwise Esc or q ends it.
#include <cellgl/gl/extensions.h>
#include <cellgl/image/image_readers.h>
#include <cellgl/resource/file_lookup.h>
#include <cellgl/resource/zip_source.h>
#include <cellgl/texture/screenshot.h>
#include <cellgl/texture/texture_utils.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int windowSize = 512;

struct Options {
  int frames = 0;  // 0: run until a key ends the program
  const char* screenshot = nullptr;
};

Options options;
int framesDrawn = 0;
// Top left, top right, bottom left, bottom right: PNG, TGA, DXT1 DDS, DXT5 DDS.
GLuint textures[4];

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

// The other way to a texture: decode the image, then upload it. The image is the caller's.
GLuint textureFromImage(const char* name) {
  cellgl::TextureImage* image = cellgl::loadTextureImage(name);
  if (image == nullptr)
    return 0;
  std::printf("%s: %d x %d, %d components\n", name, image->getWidth(), image->getHeight(),
              image->getNumComponents());
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool uploaded = uploadImage(*image, GL_TEXTURE_2D, false);
  delete image;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return uploaded ? texture : 0;
}

bool loadTextures() {
  std::string archive = programFolder() + "textures.zip";
  if (!cellgl::addZipSource(archive.c_str())) {
    std::fprintf(stderr, "Cannot open %s\n", archive.c_str());
    return false;
  }
  // Members are found whatever their case, with \ or / between folders.
  textures[0] = cellgl::createTexture2D(true, "textures/red.png");
  textures[1] = textureFromImage("Textures\\Green.tga");
  textures[2] = cellgl::createTexture2D(true, "textures/blue.dds");
  textures[3] = cellgl::createTexture2D(true, "textures/amber.dds");
  for (GLuint texture : textures) {
    if (texture == 0)
      return false;
  }
  return true;
}

// Image row 0 is t = 0. The PNG and TGA readers store the picture's bottom row there, the DDS
// reader the file's first row, the top of the picture: topRowFirst puts t = 0 at the top.
void drawQuad(GLuint texture, bool topRowFirst, float x, float y, float size) {
  float top = topRowFirst ? 0.0f : 1.0f;
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, top);
  glVertex2f(x, y);
  glTexCoord2f(0, 1 - top);
  glVertex2f(x, y + size);
  glTexCoord2f(1, 1 - top);
  glVertex2f(x + size, y + size);
  glTexCoord2f(1, top);
  glVertex2f(x + size, y);
  glEnd();
}

void display() {
  glClearColor(0.12f, 0.14f, 0.18f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Window pixels, y downwards.
  glOrtho(0, windowSize, windowSize, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  const float margin = 32, size = 208;
  for (int i = 0; i < 4; ++i)
    drawQuad(textures[i], i >= 2, margin + (i % 2) * (size + margin), margin + (i / 2) * (size + margin), size);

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
  glutCreateWindow("cellgl: textures from a ZIP archive");
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);

  cellgl::initExtensions();
  if (!loadTextures())
    return 1;
  // GLUT's main loop never returns: the program ends by exit() from a callback.
  glutMainLoop();
  return 0;
}

// Textures of a folder streamed in while the window keeps drawing: worker threads decode them,
// each frame uploads for at most 4 ms, a progress bar counts textures and bytes, and a square
// keeps turning below it.
//
//   stream_textures [folder] [--frames N --screenshot picture.tga]
//
// Without a folder the program reads stream/ next to its executable. With --frames it draws N
// frames, waits for every texture before the last one, saves that one from the back buffer
// before swapping and ends; otherwise Esc or q ends it.
#include <cellgl/error.h>
#include <cellgl/texture/screenshot.h>
#include <cellgl/texture/texture_loader.h>

#include <GL/freeglut.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int windowSize = 512;
const int columns = 4;
const double frameBudgetMilliseconds = 4.0;

struct Options {
  int frames = 0;  // 0: run until a key ends the program
  const char* screenshot = nullptr;
  std::string folder;
};

struct Entry {
  std::string name;
  long long bytes = 0;
  cellgl::TextureLoader::Ticket ticket = 0;
  bool counted = false;
};

Options options;
int framesDrawn = 0;
std::unique_ptr<cellgl::TextureLoader> loader;
std::vector<Entry> entries;
int texturesDone = 0;
long long bytesDone = 0, bytesTotal = 0;

bool parseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
      options.frames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      options.screenshot = argv[++i];
    else if (argv[i][0] != '-' && options.folder.empty())
      options.folder = argv[i];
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
  char* slash = std::strrchr(path, '/');
  if (slash != nullptr)
    slash[1] = '\0';
  return path;
}

// Every regular file of folder, by name, each requested from the loader.
bool requestFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "Cannot open %s\n", folder.c_str());
    return false;
  }
  while (dirent* item = readdir(dir)) {
    std::string path = folder + "/" + item->d_name;
    struct stat facts;
    if (item->d_name[0] != '.' && stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode))
      entries.push_back({path, static_cast<long long>(facts.st_size)});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // The window's framebuffer is not sRGB: the samples go to it as the files store them.
  cellgl::LoadOptions load;
  load.colorSpace = cellgl::ColorSpace::linear;
  for (Entry& entry : entries) {
    entry.ticket = loader->request(entry.name.c_str(), load);
    bytesTotal += entry.bytes;
  }
  return !entries.empty();
}

// Counts the tickets that ended since the last frame; failures are reported once.
void countArrivals() {
  for (Entry& entry : entries) {
    cellgl::TextureLoader::State state = loader->state(entry.ticket);
    bool ended = state == cellgl::TextureLoader::State::ready || state == cellgl::TextureLoader::State::failed;
    if (!ended || entry.counted)
      continue;
    entry.counted = true;
    ++texturesDone;
    bytesDone += entry.bytes;
    if (state == cellgl::TextureLoader::State::failed)
      std::fprintf(stderr, "%s\n", loader->message(entry.ticket).c_str());
  }
}

void rectangle(float x, float y, float w, float h) {
  glBegin(GL_QUADS);
  glVertex2f(x, y);
  glVertex2f(x, y + h);
  glVertex2f(x + w, y + h);
  glVertex2f(x + w, y);
  glEnd();
}

// The texture, or a dark tile while it is on its way.
void drawTile(const Entry& entry, float x, float y, float size) {
  GLuint texture = loader->texture(entry.ticket);
  if (texture == 0) {
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.2f, 0.22f, 0.26f);
    rectangle(x, y, size, size);
    return;
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex2f(x, y);
  glTexCoord2f(0, 0);
  glVertex2f(x, y + size);
  glTexCoord2f(1, 0);
  glVertex2f(x + size, y + size);
  glTexCoord2f(1, 1);
  glVertex2f(x + size, y);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void drawProgress() {
  const float x = 16, y = 400, w = 480, h = 24;
  glColor3f(0.3f, 0.3f, 0.34f);
  rectangle(x, y, w, h);
  float done = bytesTotal > 0 ? float(double(bytesDone) / double(bytesTotal)) : 1.0f;
  glColor3f(0.95f, 0.95f, 0.95f);
  rectangle(x, y, w * done, h);
  char text[128];
  std::snprintf(text, sizeof text, "%d / %d textures, %.1f / %.1f KiB", texturesDone, int(entries.size()),
                double(bytesDone) / 1024, double(bytesTotal) / 1024);
  glColor3f(0.9f, 0.8f, 0.3f);
  glRasterPos2f(x, y - 8);
  glutBitmapString(GLUT_BITMAP_HELVETICA_12, reinterpret_cast<const unsigned char*>(text));
}

// A square turning a few degrees each frame: the frames keep coming while textures arrive.
void drawSpinner() {
  glPushMatrix();
  glTranslatef(256, 468, 0);
  glRotatef(float(framesDrawn * 6 % 360), 0, 0, 1);
  glColor3f(0.3f, 0.7f, 0.9f);
  rectangle(-16, -16, 32, 32);
  glPopMatrix();
}

void display() {
  bool last = options.frames > 0 && framesDrawn + 1 >= options.frames;
  if (last)
    loader->finish();
  else
    loader->update(frameBudgetMilliseconds);
  countArrivals();

  glClearColor(0.12f, 0.14f, 0.18f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Window pixels, y downwards.
  glOrtho(0, windowSize, windowSize, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float margin = 16, size = 104;
  for (size_t i = 0; i < entries.size() && i < 12; ++i)
    drawTile(entries[i], margin + float(i % columns) * (size + margin), margin + float(i / columns) * (size + margin),
             size);
  drawProgress();
  drawSpinner();

  ++framesDrawn;
  // The last frame is saved before the swap: afterwards the back buffer is undefined.
  bool saved = !last || options.screenshot == nullptr || cellgl::saveScreenshot(options.screenshot, GL_BACK);
  if (!saved)
    std::fprintf(stderr, "Cannot save %s\n", options.screenshot);
  glutSwapBuffers();
  if (last) {
    loader.reset();
    std::exit(saved ? 0 : 1);
  }
  glutPostRedisplay();
}

void reshape(int width, int height) {
  glViewport(0, 0, width, height);
}

void keyboard(unsigned char key, int, int) {
  if (key == 27 || key == 'q' || key == 'Q') {
    loader.reset();
    std::exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  if (!parseOptions(argc, argv)) {
    std::fprintf(stderr, "usage: %s [folder] [--frames N] [--screenshot picture.tga]\n", argv[0]);
    return 2;
  }
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(windowSize, windowSize);
  glutCreateWindow("cellgl: streamed textures");
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);

  // Decoding starts at once; uploads wait for the frames.
  loader.reset(new cellgl::TextureLoader());
  if (!requestFolder(options.folder.empty() ? programFolder() + "stream" : options.folder))
    return 1;
  glutMainLoop();
  return 0;
}

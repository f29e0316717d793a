// createTexture beside the same steps written by hand, in a compatibility and a core context of
// one process (two GLUT windows, each made current before its benchmark): a 1024 x 1024 PNG and
// JPEG (ImageMagick's) with driver-built mipmaps against loadTextureImage, glTexImage2D and
// glGenerateMipmap; without mipmaps against createTexture2D(false, ...); and the library's box
// chain of a 2048 x 2048 RGBA image, levels 1 and up computed and uploaded (linear and sRGB),
// against glGenerateMipmap on the same level 0. Figures as ratios within one run in
// docs/performance.md; needs a display.

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/image/box_mipmaps.h"
#include "cellgl/image/image_readers.h"
#include "cellgl/texture/texture_utils.h"
#include "bench/profile_windows.h"

using namespace cellgl;

namespace {

int windows[2] = {0, 0};  // compatibility, core
std::string files[2];     // PNG, JPEG

bool writeFiles() {
  std::string stem = "/tmp/cellgl_create_texture_" + std::to_string(getpid());
  files[0] = stem + ".png";
  files[1] = stem + ".jpg";
  for (const std::string& file : files) {
    std::string command = "/usr/bin/convert -size 1024x1024 gradient:red-blue -swirl 180 " + file;
    if (std::system(command.c_str()) != 0)
      return false;
  }
  return true;
}

// Makes the window of the benchmark's profile (range 1) current.
bool enter(benchmark::State& state) {
  return enterProfile(state, windows, int(state.range(1)));
}

const char* fileOf(benchmark::State& state) {
  return files[state.range(0)].c_str();
}

void done(benchmark::State& state, GLuint texture) {
  glFinish();
  if (texture == 0)
    state.SkipWithError("no texture");
  glDeleteTextures(1, &texture);
}

void BM_CreateTexture(benchmark::State& state) {
  if (!enter(state))
    return;
  LoadOptions options;
  options.mipmaps = state.range(2) != 0 ? Mipmaps::generate : Mipmaps::none;
  for (auto _ : state)
    done(state, createTexture(fileOf(state), options));
}

// decode, glTexImage2D, glGenerateMipmap.
void BM_ByHand(benchmark::State& state) {
  if (!enter(state))
    return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    std::unique_ptr<TextureImage> image(loadTextureImage(fileOf(state)));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    bool rgba = image->getNumComponents() == 4;
    glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_RGB8, image->getWidth(), image->getHeight(), 0,
                 rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, image->getData());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    done(state, texture);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void BM_CreateTexture2D(benchmark::State& state) {
  if (!enter(state))
    return;
  for (auto _ : state)
    done(state, createTexture2D(false, fileOf(state)));
}

// Arguments: file (0 PNG, 1 JPEG), profile (0 compatibility, 1 core), mipmaps.
BENCHMARK(BM_CreateTexture)->ArgNames({"jpeg", "core", "mipmaps"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByHand)->ArgNames({"jpeg", "core"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTexture2D)->ArgNames({"jpeg", "core"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

const int chainSide = 2048;

// A texture holding level 0 of a 2048 x 2048 picture in format, made outside the timing.
GLuint levelZero(benchmark::State& state, const TextureImage& image, GLint format) {
  state.PauseTiming();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, format, chainSide, chainSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.getData());
  glFinish();
  state.ResumeTiming();
  return texture;
}

std::unique_ptr<TextureImage> chainPicture() {
  std::unique_ptr<TextureImage> image(new TextureImage(chainSide, chainSide, 4, SampleType::u8, 1));
  for (size_t i = 0; i < size_t(chainSide) * chainSide * 4; ++i)
    image->getData()[i] = static_cast<unsigned char>(i * 7 + (i >> 13));
  return image;
}

// Levels 1 and up: range 0 chooses glGenerateMipmap (0) or the box chain, linear (1) or sRGB (2).
void BM_Chain(benchmark::State& state) {
  if (!enter(state))
    return;
  auto image = chainPicture();
  int kind = int(state.range(0));
  GLint format = kind == 2 ? GL_SRGB8_ALPHA8 : GL_RGBA8;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    GLuint texture = levelZero(state, *image, format);
    if (kind == 0) {
      glGenerateMipmap(GL_TEXTURE_2D);
    } else {
      std::unique_ptr<TextureImage> chain(generateBox(*image, kind == 2));
      for (int level = 0; level < chain->getLevels(); ++level)
        glTexImage2D(GL_TEXTURE_2D, level + 1, format, chain->levelWidth(level), chain->levelHeight(level), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, chain->surface(level));
    }
    done(state, texture);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}
BENCHMARK(BM_Chain)->ArgNames({"box", "core"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "create_texture_bench needs an X display\n");
    return 1;
  }
  if (!openProfileWindows("create_texture_bench", windows) || !writeFiles()) {
    std::fprintf(stderr, "create_texture_bench: no windows or no image files\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& file : files)
    std::remove(file.c_str());
  return 0;
}

// The core-profile upload path beside the compatibility one, same image, same process: two GLUT
// windows, one with a compatibility context and one with a 3.3 core context (4.5 on llvmpipe),
// each made current before its benchmark runs. Timed: createTexture2D with mipmaps of a
// 1024 x 1024 RGBA TGA file (decode, upload, chain), and uploadImage with mipmaps of the
// same image already in memory; and, as the yardstick, the same level 0 and glGenerateMipmap
// called by hand. GLU builds the library's chain in the first context, glGenerateMipmap in the
// second. Run with --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so the two profiles alternate; needs a display.

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/image/texture_image.h"
#include "cellgl/texture/texture_utils.h"
#include "bench/profile_windows.h"

using namespace cellgl;

namespace {

const int side = 1024;

int windows[2] = {0, 0};  // compatibility, core
std::string fileName;

// A 1024 x 1024 32-bit uncompressed TGA of a colour pattern, so the decode is a plain copy.
bool writeImage() {
  fileName = "/tmp/cellgl_profile_upload_" + std::to_string(getpid()) + ".tga";
  std::vector<unsigned char> bytes(18, 0);
  bytes[2] = 2;
  bytes[12] = side & 0xFF;
  bytes[13] = side >> 8;
  bytes[14] = side & 0xFF;
  bytes[15] = side >> 8;
  bytes[16] = 32;
  bytes[17] = 8;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      bytes.insert(bytes.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                 static_cast<unsigned char>(x ^ y), static_cast<unsigned char>(x + y)});
  FILE* file = std::fopen(fileName.c_str(), "wb");
  if (file == nullptr)
    return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool enter(benchmark::State& state, int profile) {
  return enterProfile(state, windows, profile);
}

void setRate(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}

void BM_CreateTexture2D(benchmark::State& state) {
  if (!enter(state, int(state.range(0))))
    return;
  for (auto _ : state) {
    GLuint texture = createTexture2D(true, fileName.c_str());
    glFinish();
    if (texture == 0) {
      state.SkipWithError("createTexture2D failed");
      break;
    }
    glDeleteTextures(1, &texture);
  }
  setRate(state);
}
BENCHMARK(BM_CreateTexture2D)->ArgName("core")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UploadWithMipmaps(benchmark::State& state) {
  if (!enter(state, int(state.range(0))))
    return;
  TextureImage image(side, side, 4);
  for (int i = 0; i < side * side * 4; ++i)
    image.getData()[i] = static_cast<unsigned char>(i * 7);
  for (auto _ : state) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    uploadImage(image, GL_TEXTURE_2D, true);
    glFinish();
    glDeleteTextures(1, &texture);
  }
  if (glGetError() != GL_NO_ERROR)
    state.SkipWithError("the upload left a GL error");
  setRate(state);
}
BENCHMARK(BM_UploadWithMipmaps)->ArgName("core")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The yardstick: level 0 and glGenerateMipmap by hand, no library code, in either context. Its
// core figure beside BM_UploadWithMipmaps/core:1 is the library's own overhead there; its
// compatibility figure beside BM_UploadWithMipmaps/core:0 sets the driver's chain against GLU's.
void BM_DriverChain(benchmark::State& state) {
  if (!enter(state, int(state.range(0))))
    return;
  std::vector<unsigned char> pixels(size_t(side) * side * 4, 7);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glFinish();
    glDeleteTextures(1, &texture);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  setRate(state);
}
BENCHMARK(BM_DriverChain)->ArgName("core")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "profile_upload_bench needs an X display\n");
    return 1;
  }
  if (!openProfileWindows("profile_upload_bench", windows) || !writeImage()) {
    std::fprintf(stderr, "profile_upload_bench: no windows or no image file\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(fileName.c_str());
  return 0;
}

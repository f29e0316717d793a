// Normal-map conversion and downsampling on a 2048 x 2048 map, and the 256 x 256 normalization
// cube map. A plain copy of the same bytes runs alongside as the yardstick for the byte loops.
// The cube map needs a GL context: the program opens a GLUT window, so it runs under a display.

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cellgl/gl/extensions.h"
#include "cellgl/math/random.h"
#include "cellgl/texture/normal_map.h"
#include "cellgl/texture/texture_utils.h"

using namespace cellgl;

namespace {

const int side = 2048;
const size_t pixelCount = size_t(side) * side;

// Smooth hills with noise on top, so neighbouring heights differ as in a real height map.
const std::vector<unsigned char>& heights() {
  static std::vector<unsigned char> map = [] {
    std::vector<unsigned char> h(pixelCount);
    seedRandom(1);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        h[size_t(y) * side + x] = static_cast<unsigned char>(((x ^ y) & 127) + (randomInt() & 63));
    return h;
  }();
  return map;
}

void setRate(benchmark::State& state, size_t pixelsPerIteration) {
  state.counters["Mpixel"] = benchmark::Counter(double(pixelsPerIteration) * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_CopyRgbaBaseline(benchmark::State& state) {
  std::vector<unsigned char> from(pixelCount * 4, 1), to(pixelCount * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  setRate(state, pixelCount);
}
BENCHMARK(BM_CopyRgbaBaseline)->Unit(benchmark::kMillisecond);

void BM_HeightToNormalMap(benchmark::State& state) {
  const unsigned char* h = heights().data();
  for (auto _ : state) {
    std::unique_ptr<TextureImage> image(heightToNormalMap(h, side, side, 4.0f));
    benchmark::DoNotOptimize(image->getData());
  }
  setRate(state, pixelCount);
}
BENCHMARK(BM_HeightToNormalMap)->Unit(benchmark::kMillisecond);

void BM_HeightToNormalHeightMap(benchmark::State& state) {
  const unsigned char* h = heights().data();
  for (auto _ : state) {
    std::unique_ptr<TextureImage> image(heightToNormalHeightMap(h, side, side, 4.0f));
    benchmark::DoNotOptimize(image->getData());
  }
  setRate(state, pixelCount);
}
BENCHMARK(BM_HeightToNormalHeightMap)->Unit(benchmark::kMillisecond);

// 2048 x 2048 to 1024 x 1024; the rate counts the source pixels read.
void BM_DownsampleNormalMap(benchmark::State& state) {
  std::unique_ptr<TextureImage> normals(heightToNormalMap(heights().data(), side, side, 4.0f));
  for (auto _ : state) {
    std::unique_ptr<TextureImage> level(downsampleNormalMap(normals.get(), side / 2, side / 2));
    benchmark::DoNotOptimize(level->getData());
  }
  setRate(state, pixelCount);
}
BENCHMARK(BM_DownsampleNormalMap)->Unit(benchmark::kMillisecond);

// Six faces of 256 x 256 computed and uploaded, without mip levels.
void BM_NormalizationCubeMap(benchmark::State& state) {
  for (auto _ : state) {
    GLuint texture = createNormalizationCubeMap(256, false);
    glFinish();
    glDeleteTextures(1, &texture);
  }
  setRate(state, 6 * 256 * 256);
}
BENCHMARK(BM_NormalizationCubeMap)->Unit(benchmark::kMillisecond);

void displayNothing() {}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(64, 64);
  glutCreateWindow("normal map bench");
  glutDisplayFunc(displayNothing);
  initExtensions();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

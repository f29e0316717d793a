// Frame time of the cellular passes against two baselines drawn into the same targets:
// - floor: the same passes and quads with the least per-fragment work the design allows (pass 1
//   writes a constant depth and colour; passes 2 and 3 read prevMap once, compare, discard or write
//   a constant depth);
// - single pass: one 512 x 512 quad whose shader loops over every point for the three distances.
// Every frame is bracketed by glFinish (timer queries give wrong times on llvmpipe) and the median
// is reported. llvmpipe reads LP_NUM_THREADS when the context is made, so scripts/bench runs this
// program once per thread count.

#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/cellular_passes.h"
#include "app/feature_points.h"
#include "cellgl/gl/draw.h"
#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/resource/memory_file.h"

using namespace cellgl;

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counts every C++ allocation, so a frame that allocates shows in the table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

const char* const vertexSource =
    "void main()\n"
    "{\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

const char* const floorFirstSource =
    "void main()\n"
    "{\n"
    "    gl_FragDepth = 0.5;\n"
    "    gl_FragColor = vec4(0.25, 0.25, 0.25, 0.25);\n"
    "}\n";

// Never discards in practice (the previous pass wrote 0.25 or cleared to 1), but must read and compare.
const char* const floorNextSource =
    "uniform sampler2D prevMap;\n"
    "void main()\n"
    "{\n"
    "    if (texture2D(prevMap, gl_FragCoord.xy / 512.0).a < 0.0)\n"
    "        discard;\n"
    "    gl_FragDepth = 0.5;\n"
    "    gl_FragColor = vec4(0.25, 0.25, 0.25, 0.25);\n"
    "}\n";

// The three smallest distances over every point, kept sorted without branches.
const char* const singlePassSource =
    "uniform vec2 points[128];\n"
    "uniform int count;\n"
    "void main()\n"
    "{\n"
    "    vec2 here = gl_FragCoord.xy / 512.0;\n"
    "    float d1 = 2.0;\n"
    "    float d2 = 2.0;\n"
    "    float d3 = 2.0;\n"
    "    for (int i = 0; i < 128; ++i) {\n"
    "        if (i >= count)\n"
    "            break;\n"
    "        float d = distance(here, points[i]);\n"
    "        d3 = min(d3, max(d2, d));\n"
    "        d2 = min(d2, max(d1, d));\n"
    "        d1 = min(d1, d);\n"
    "    }\n"
    "    gl_FragColor = vec4(d1, d2, d3, 1.0);\n"
    "}\n";

const int maxPoints = 128;

ShaderProgram floorFirst;
ShaderProgram floorNext;
ShaderProgram singlePass;
GLint singlePointsLocation = -1;
GLint singleCountLocation = -1;
float pointData[2 * maxPoints];

MemoryFile* sourceFile(const char* text) {
  const size_t length = std::strlen(text);
  void* copy = std::malloc(length);
  std::memcpy(copy, text, length);
  return new MemoryFile(copy, static_cast<int>(length));
}

bool build(ShaderProgram& program, const char* fragment, const char* name) {
  MemoryFile* vertex = sourceFile(vertexSource);
  MemoryFile* fragmentFile = sourceFile(fragment);
  const bool ok = program.loadShaders(vertex, fragmentFile);
  delete vertex;
  delete fragmentFile;
  if (!ok)
    std::fprintf(stderr, "%s did not build:\n%s\n", name, program.getLog().c_str());
  return ok;
}

// The floor frame: renderPasses' structure with the floor programs.
void floorFrame(bool third) {
  startOrtho(framebuffer1.getWidth(), framebuffer1.getHeight());
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  runPass(framebuffer1, floorFirst, nullptr);
  runPass(framebuffer2, floorNext, &framebuffer1);
  if (third)
    runPass(framebuffer1, floorNext, &framebuffer2);
  endOrtho();
}

void singlePassFrame() {
  int n = 0;
  for (const FeaturePoint& point : points) {
    if (n == maxPoints)
      break;
    pointData[2 * n] = point.pos.x;
    pointData[2 * n + 1] = point.pos.y;
    ++n;
  }
  startOrtho(framebuffer1.getWidth(), framebuffer1.getHeight());
  framebuffer1.bind();
  singlePass.bind();
  glUniform2fvARB(singlePointsLocation, n, pointData);
  glUniform1iARB(singleCountLocation, n);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_QUADS);
  glVertex2f(0.0f, 0.0f);
  glVertex2f(static_cast<float>(framebuffer1.getWidth()), 0.0f);
  glVertex2f(static_cast<float>(framebuffer1.getWidth()), static_cast<float>(framebuffer1.getHeight()));
  glVertex2f(0.0f, static_cast<float>(framebuffer1.getHeight()));
  glEnd();
  singlePass.unbind();
  framebuffer1.unbind();
  endOrtho();
}

struct Variant {
  const char* name;
  void (*frame)();
  std::vector<double> times;
  long allocations = 0;
};

Variant variants[] = {
    {"mode 1", [] { displayMode = 1; renderPasses(); }, {}},
    {"floor 1", [] { floorFrame(false); }, {}},
    {"mode 3", [] { displayMode = 3; renderPasses(); }, {}},
    {"floor 3", [] { floorFrame(true); }, {}},
    {"single pass", [] { singlePassFrame(); }, {}},
};

double median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One iteration is one frame of every variant in turn, so a change in the machine's load while the
// benchmark runs falls on all of them alike.
void BM_InterleavedFrames(benchmark::State& state) {
  for (Variant& v : variants) {
    for (int i = 0; i < 3; ++i)
      v.frame();
    v.times.clear();
    v.times.reserve(static_cast<size_t>(state.max_iterations));
    v.allocations = 0;
  }
  glFinish();
  for (auto _ : state) {
    double total = 0.0;
    for (Variant& v : variants) {
      glFinish();
      const long before = allocations.load();
      const auto start = std::chrono::steady_clock::now();
      v.frame();
      glFinish();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      v.allocations += allocations.load() - before;
      v.times.push_back(seconds);
      total += seconds;
    }
    state.SetIterationTime(total);
  }
  displayMode = 1;
  for (Variant& v : variants)
    state.counters[std::string(v.name) + " ms"] = median(v.times) * 1e3;
}

const int frames = 40;
BENCHMARK(BM_InterleavedFrames)->Iterations(frames)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<float> readTarget(RenderTarget& target) {
  std::vector<float> pixels(static_cast<size_t>(target.getWidth()) * target.getHeight() * 4);
  glBindTexture(GL_TEXTURE_2D, target.getColorBuffer(0));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return pixels;
}

// The single pass computes what mode 1 does wherever the nearest point lies within reach of the
// quads (0.375 along each axis, so surely within a distance of 0.375).
bool singlePassAgrees() {
  displayMode = 1;
  renderPasses();
  const std::vector<float> passes = readTarget(framebuffer1);
  singlePassFrame();
  const std::vector<float> single = readTarget(framebuffer1);
  size_t compared = 0, differing = 0;
  for (size_t i = 0; i < single.size(); i += 4) {
    if (single[i] >= 0.375f)
      continue;
    ++compared;
    differing += std::fabs(single[i] - passes[i + 3]) > 1e-5f;
  }
  std::printf("single pass against mode 1: %zu pixels compared, %zu differ\n", compared, differing);
  return compared > 0 && differing == 0;
}

bool prepare(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(framebuffer1.getWidth(), framebuffer1.getHeight());
  glutCreateWindow("cellular bench");
  initGL();
  initExtensions();
  if (!ShaderProgram::isSupported() || !RenderTarget::isSupported()) {
    std::fprintf(stderr, "GLSL or framebuffers not supported\n");
    return false;
  }
  const std::string dir = CELLULAR_DIR;
  if (!program1.loadShaders((dir + "/f1.vsh").c_str(), (dir + "/f1.fsh").c_str()) ||
      !program2.loadShaders((dir + "/f1.vsh").c_str(), (dir + "/f2.fsh").c_str()) ||
      !program3.loadShaders((dir + "/f1.vsh").c_str(), (dir + "/f3.fsh").c_str())) {
    std::fprintf(stderr, "cellular shaders did not build\n");
    return false;
  }
  if (!build(floorFirst, floorFirstSource, "floor pass 1") || !build(floorNext, floorNextSource, "floor pass 2") ||
      !build(singlePass, singlePassSource, "single pass"))
    return false;
  prepareTargets();
  setSamplers();
  for (ShaderProgram* program : {&floorNext}) {
    program->bind();
    program->setTexture("prevMap", 0);
    program->unbind();
  }
  singlePointsLocation = singlePass.locForUniformName("points");
  singleCountLocation = singlePass.locForUniformName("count");
  initPoints(2.0f);
  return singlePassAgrees();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!prepare(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("\nLP_NUM_THREADS=%s, renderer %s\n", threads ? threads : "(default)",
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  std::printf("%-12s %10s %14s\n", "frame", "median ms", "allocs/frame");
  for (const Variant& v : variants)
    std::printf("%-12s %10.2f %14.2f\n", v.name, median(v.times) * 1e3,
                v.times.empty() ? 0.0 : static_cast<double>(v.allocations) / v.times.size());
  const double mode1 = median(variants[0].times);
  const double mode3 = median(variants[2].times);
  const double single = median(variants[4].times);
  std::printf("ratios: mode 1 / floor %.3f, mode 3 / floor %.3f, mode 1 / single pass %.3f, "
              "mode 3 / single pass %.3f\n",
              mode1 / median(variants[1].times), mode3 / median(variants[3].times), mode1 / single, mode3 / single);
  return 0;
}

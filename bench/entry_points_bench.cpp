// What initExtensions costs with the whole generated list on llvmpipe: its first call (the one
// that loads, timed once), and the lookup of every listed name through cellgl's getProcAddress
// beside the same names through glXGetProcAddressARB alone, the platform's own cost.
// The program opens a GLUT window, so it runs under a display.

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <GL/glx.h>

#include "cellgl/gl/extensions.h"

namespace {

const char* const listedNames[] = {
#define ENTRY(type, name) #name,
#define WGL_ENTRY ENTRY
#include "cellgl/gl/entry_points.inc"
#undef WGL_ENTRY
#undef ENTRY
};
const int listedCount = int(sizeof listedNames / sizeof listedNames[0]);

void setRate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * listedCount);
  state.counters["names"] = listedCount;
}

// Later calls return at once, so one iteration of one run is all there is to time.
void BM_InitExtensionsFirstCall(benchmark::State& state) {
  for (auto _ : state)
    cellgl::initExtensions();
  setRate(state);
}
BENCHMARK(BM_InitExtensionsFirstCall)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_LookUpListThroughCellgl(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* name : listedNames)
      benchmark::DoNotOptimize(cellgl::getProcAddress(name));
  }
  setRate(state);
}
BENCHMARK(BM_LookUpListThroughCellgl)->Unit(benchmark::kMillisecond);

void BM_LookUpListThroughGlx(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* name : listedNames)
      benchmark::DoNotOptimize(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
  }
  setRate(state);
}
BENCHMARK(BM_LookUpListThroughGlx)->Unit(benchmark::kMillisecond);

void displayNothing() {}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(64, 64);
  glutCreateWindow("entry points bench");
  glutDisplayFunc(displayNothing);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

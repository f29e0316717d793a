// Loading a 2048 x 2048 JPEG (quality 90, 4:2:0, made at start-up by cjpeg from a photograph-like
// picture) and uploading it to a texture on the current GL driver (llvmpipe under Xvfb), as RGB
// and as RGBA: decodeJpeg(file, 3) and decodeJpeg(file, 4), whose opaque alpha libjpeg-turbo
// writes as it converts each scanline (JCS_EXT_RGBA). Load alone is decodeJpeg from memory; load
// + upload adds uploadImage of level 0 and glFinish. The GL context comes from a GLUT window.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/image_bench_support.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/image/readers/jpeg_reader.h"
#include "cellgl/resource/memory_file.h"
#include "cellgl/texture/texture_utils.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;
const int side = 2048;

// The photograph as a binary PPM.
Bytes photographPpm() {
  std::string header = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
  Bytes out(header.begin(), header.end());
  Bytes rgba = bench::photograph(side);
  // Every fourth byte, the alpha, is dropped because a P6 body holds three bytes a pixel: 2048 x
  // 2048 pixels shrink from 16,777,216 bytes to 12,582,912 after the header.
  for (size_t i = 0; i < rgba.size(); i += 4)
    out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return out;
}

Bytes makeJpeg() {
  char folder[] = "/tmp/cellgl-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return {};
  std::string dir = folder, in = dir + "/p.ppm", out = dir + "/p.jpg";
  Bytes ppm = photographPpm();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // cjpeg opens the file.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(ppm.data()), std::streamsize(ppm.size()));
  Bytes jpeg;
  // If cjpeg exits with an error, jpeg stays empty, which main takes as the sign of failure.
  if (std::system(("cjpeg -quality 90 -outfile " + out + " " + in).c_str()) == 0) {
    std::ifstream file(out, std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::system(("rm -rf " + dir).c_str());
  return jpeg;
}

// The file is made on the first call and kept until the program ends. main makes that call before
// any benchmark runs, so cjpeg's time is in no measurement.
Bytes& jpegFile() {
  static Bytes file = makeJpeg();
  return file;
}

// The caller owns the returned image; both benchmarks put it in a unique_ptr, so its release at
// the end of each pass is timed too.
TextureImage* load(int components) {
  std::unique_ptr<MemoryFile> file(MemoryFile::borrow(jpegFile().data(), int(jpegFile().size())));
  return decodeJpeg(file.get(), components);
}

void loadBench(benchmark::State& state, int components) {
  for (auto _ : state) {
    std::unique_ptr<TextureImage> image(load(components));
    if (image == nullptr) {
      state.SkipWithError("not loaded");
      return;
    }
    benchmark::DoNotOptimize(image->getData());
  }
}

void loadAndUploadBench(benchmark::State& state, int components) {
  for (auto _ : state) {
    std::unique_ptr<TextureImage> image(load(components));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The null test comes first so that a failed decode is never dereferenced; the texture is
    // still deleted before the error is reported.
    bool uploaded = image != nullptr && uploadImage(*image, GL_TEXTURE_2D, false);
    // GL may queue commands and return early; waiting here keeps the upload's work inside the
    // iteration that issued it.
    glFinish();
    glDeleteTextures(1, &texture);
    if (!uploaded) {
      state.SkipWithError("not uploaded");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark takes its own flags out of argv first, so GLUT parses only what is left.
  benchmark::Initialize(&argc, argv);
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(64, 64);
  // Creating the window also makes its GL context current, which the GL calls from here on need.
  glutCreateWindow("jpeg_upload_bench");
  initExtensions();
  if (jpegFile().empty()) {
    std::fprintf(stderr, "cjpeg could not make the file\n");
    return 1;
  }
  for (int components : {3, 4}) {
    // These names are looked up again for the table at the end, so both places must change
    // together.
    std::string name = components == 3 ? "RGB" : "RGBA";
    benchmark::RegisterBenchmark(("load/" + name).c_str(), loadBench, components)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("load+upload/" + name).c_str(), loadAndUploadBench, components)
        ->Unit(benchmark::kMillisecond);
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nrenderer %s, file %zu bytes\n| step | RGB ms | RGBA ms | RGBA / RGB |\n|---|---|---|---|\n",
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), jpegFile().size());
  for (const char* step : {"load", "load+upload"}) {
    double rgb = reporter.ms(std::string(step) + "/RGB"), rgba = reporter.ms(std::string(step) + "/RGBA");
    // The last column is the cost of the fourth channel: 20 ms for RGB and 22 ms for RGBA print
    // 1.10. A zero RGB time prints 0.00 instead of dividing by it.
    std::printf("| %s | %.2f | %.2f | %.2f |\n", step, rgb, rgba, rgb > 0 ? rgba / rgb : 0.0);
  }
  return 0;
}

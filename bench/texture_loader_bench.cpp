// TextureLoader on 64 files of 1024 x 1024 to 2048 x 2048 (8-bit PNG, JPEG, DXT1 and DXT5 DDS and
// Zstandard-supercompressed RGBA8 KTX 2, made by ImageMagick and the tests' KTX writer at start-up
// and kept in /tmp between runs), in a 4.5 core context from GLUT:
//   Decode         files decoded per second by the loader's workers (until every ticket waits for
//                  upload) and by stb_image on as many threads, over four copies of the PNG and JPEG
//                  files, 1 and 8 threads, a pass of each in turn; the scaling of each, 8 over 1.
//   Pipeline/*     wall time of all 64 through TextureLoader(8) with finish() (with the GL thread's
//                  own CPU time in it), of createTexture in a loop, and the two shares the pipeline
//                  cannot beat: the summed decode time (one worker, per file) divided by 8, and the
//                  summed time of the GL thread's update calls (one file at a time).
//   FrameBudget    the 64 streamed with update(4.0) once per 16 ms frame: median and longest
//                  update, beside the driver's own allocation of a fresh 2048 x 2048 RGBA8 level.
// Uncompressed files are requested as RGBA (components 4), which llvmpipe uploads about four
// times faster than RGB. Needs a display.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/image_bench_support.h"
#include "bench/stb_image_peer.h"

#include "cellgl/gl/entry_points.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/image/decode.h"
#include "cellgl/texture/texture_loader.h"
#include "cellgl/texture/texture_steps.h"

using namespace cellgl;
using Clock = std::chrono::steady_clock;

namespace {

using Bytes = std::vector<unsigned char>;

struct File {
  std::string path;
  Bytes bytes;
  bool stbReads;  // PNG or JPEG
};

const char folder[] = "/tmp/cellgl_texture_loader_bench_v2";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 64 files: sides 1024 and 2048 (square and 2:1), formats in turn, each a different swirl of a
// plasma so no two compress alike. ImageMagick makes them five at a time; a KTX 2 file is its RGBA
// bytes, one level, written by the tests' writer.
std::vector<File> makeFiles() {
  const char* formats[] = {"png", "jpg", "dds_dxt1", "dds_dxt5", "ktx2"};
  const char* sizes[] = {"1024x1024", "2048x2048", "1024x2048", "2048x1024"};
  std::string commands;
  std::vector<File> files;
  mkdir(folder, 0755);
  for (int i = 0; i < 64; ++i) {
    std::string format = formats[i % 5], size = sizes[(i / 5) % 4];
    std::string extension = format.substr(0, format == "ktx2" ? 4 : 3);
    std::string path = std::string(folder) + "/file" + std::to_string(i) + "." + extension;
    files.push_back({path, {}, extension == "png" || extension == "jpg"});
    struct stat facts;
    if (stat(path.c_str(), &facts) == 0 && facts.st_size > 0)
      continue;
    std::string picture = "convert -size 256x256 plasma:fractal -seed " + std::to_string(i + 1) + " -resize " + size +
                          "! -swirl " + std::to_string(30 + i * 5) + " -depth 8 ";
    std::string temporary = path + ".tmp." + extension;
    if (format == "ktx2") {
      int width = std::atoi(size.c_str()), height = std::atoi(size.c_str() + size.find('x') + 1);
      std::string description = "{\"version\": 2, \"width\": " + std::to_string(width) + ", \"height\": " +
                                std::to_string(height) + ", \"levels\": 1, \"pixelBytes\": 4, \"vkFormat\": 37, " +
                                "\"zstd\": 3, \"payload\": \"" + path + ".rgba\"}";
      commands += picture + "-alpha set rgba:" + path + ".rgba && echo '" + description + "' > " + path + ".json && " +
                  "/usr/bin/python3 " CELLGL_KTX_WRITER " " + path + ".json " + temporary + " && rm -f " + path + ".rgba " + path +
                  ".json " + temporary + ".raw && mv " + temporary + " " + path + "\n";
      continue;
    }
    std::string options = format == "dds_dxt1"   ? "-define dds:compression=dxt1"
                          : format == "dds_dxt5" ? "-alpha set -define dds:compression=dxt5"
                          : format == "jpg"      ? "-quality 90"
                                                 : "-alpha set -channel A -evaluate set 80% +channel";
    commands += picture + options + " " + temporary + " && mv " + temporary + " " + path + "\n";
  }
  if (!commands.empty()) {
    std::string list = std::string(folder) + "/commands";
    std::ofstream(list) << commands;
    if (std::system(("xargs -d '\\n' -P 5 -I CMD sh -c CMD < " + list).c_str()) != 0)
      return {};
  }
  for (File& f : files) {
    f.bytes = readFile(f.path);
    if (f.bytes.empty())
      return {};
  }
  return files;
}

const std::vector<File>& files() {
  static const std::vector<File> all = makeFiles();
  return all;
}

// What the benchmarks request: RGBA for uncompressed files (rgba false: as the files store
// them, RGB for the JPEGs), the library's chains.
LoadOptions requestOptions(const File& f, bool rgba = true) {
  LoadOptions o;
  if (f.stbReads && rgba)
    o.components = 4;
  return o;
}

void deleteTextures(TextureLoader& loader, const std::vector<TextureLoader::Ticket>& tickets) {
  for (TextureLoader::Ticket t : tickets) {
    GLuint texture = loader.texture(t);
    glDeleteTextures(1, &texture);
  }
}

void waitUntil(const std::function<bool()>& done) {
  while (!done())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool checkFiles(benchmark::State& state) {
  if (files().empty()) {
    state.SkipWithError("ImageMagick could not make the files");
    return false;
  }
  return true;
}

// Decoding only, every PNG and JPEG `decodeCopies` times: the loader's workers take each to the
// upload queue, where it is cancelled at once, so memory is used again as an upload would free it.
// The wall time in seconds. Four copies, so that the last files of a pass, which leave the other
// threads idle, are a small share of it (with each file once, a pass on 8 threads is 3 files a
// thread of sizes that differ fourfold).
const int decodeCopies = 4;

std::vector<const File*> decodedFiles() {
  std::vector<const File*> decoded;
  for (int copy = 0; copy < decodeCopies; ++copy)
    for (const File& f : files())
      if (f.stbReads)
        decoded.push_back(&f);
  return decoded;
}

double decodeWithLoader(int threads) {
  auto start = std::chrono::steady_clock::now();
  auto owner = std::make_unique<TextureLoader>(threads, int64_t(1) << 40);
  TextureLoader& loader = *owner;
  loader.update(0);  // the context's facts, for the plans
  std::vector<TextureLoader::Ticket> tickets;
  for (const File* f : decodedFiles()) {
    LoadOptions o = requestOptions(*f);
    o.mipmaps = Mipmaps::none;
    tickets.push_back(loader.request(f->bytes.data(), int(f->bytes.size()), o));
  }
  size_t released = 0;
  waitUntil([&] {
    for (TextureLoader::Ticket t : tickets)
      released += loader.state(t) == TextureLoader::State::uploading && loader.cancel(t) ? 1 : 0;
    return released == tickets.size();
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  owner.reset();
  return seconds;
}

// The same files through stb_image on as many threads, taken from a shared counter.
double decodeWithStb(int threads) {
  const std::vector<const File*> decoded = decodedFiles();
  auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < decoded.size();) {
        int w, h, c;
        const Bytes& b = decoded[i]->bytes;
        unsigned char* pixels = stbi_load_from_memory(b.data(), int(b.size()), &w, &h, &c, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
      }
    });
  }
  for (std::thread& t : pool)
    t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both on 1 and 8 threads in one benchmark, a pass of each in turn (the order turned by one every
// iteration), so all four meet the same host: the processors a shared machine's host holds back
// move from one second to the next. Files per second over each one's median pass.
void BM_Decode(benchmark::State& state) {
  if (!checkFiles(state))
    return;
  const size_t count = decodedFiles().size();
  struct Side {
    const char* name;
    double (*pass)(int);
    int threads;
    std::vector<double> seconds;
  } sides[] = {{"loader", decodeWithLoader, 1, {}}, {"stb_image", decodeWithStb, 1, {}},
               {"loader", decodeWithLoader, 8, {}}, {"stb_image", decodeWithStb, 8, {}}};
  bench::StealMeter steal;
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < 4; ++k) {
      Side& side = sides[(turn + k) % 4];
      side.seconds.push_back(side.pass(side.threads));
    }
    ++turn;
  }
  state.counters["host_steal_cpus"] = steal.processors();
  double rate[2][2] = {};
  for (Side& side : sides) {
    std::sort(side.seconds.begin(), side.seconds.end());
    double files = double(count) / side.seconds[side.seconds.size() / 2];
    state.counters[std::string(side.name) + "_" + std::to_string(side.threads) + "_files_per_s"] = files;
    rate[side.name[0] == 's'][side.threads == 8] = files;
  }
  state.counters["loader_scaling"] = rate[0][1] / rate[0][0];
  state.counters["stb_image_scaling"] = rate[1][1] / rate[1][0];
}

void BM_PipelineLoader(benchmark::State& state) {
  if (!checkFiles(state))
    return;
  double glThread = 0;
  bench::StealMeter steal;
  for (auto _ : state) {
    TextureLoader loader(8);
    std::vector<TextureLoader::Ticket> tickets;
    for (const File& f : files())
      tickets.push_back(loader.request(f.path.c_str(), requestOptions(f, state.range(0) != 0)));
    double before = threadCpuMilliseconds();
    loader.finish();
    glThread = threadCpuMilliseconds() - before;
    state.PauseTiming();
    deleteTextures(loader, tickets);
    state.ResumeTiming();
  }
  // What the GL thread itself spent (its CPU time; waiting for workers is not counted): the
  // share the pipeline cannot beat, measured while the workers decode beside it.
  state.counters["gl_thread_cpu_ms"] = glThread;
  state.counters["host_steal_cpus"] = steal.processors();
}

void BM_PipelineCreateTextureLoop(benchmark::State& state) {
  if (!checkFiles(state))
    return;
  for (auto _ : state) {
    std::vector<GLuint> textures;
    for (const File& f : files())
      textures.push_back(createTexture(f.path.c_str(), requestOptions(f)));
    glFinish();
    state.PauseTiming();
    glDeleteTextures(GLsizei(textures.size()), textures.data());
    state.ResumeTiming();
  }
}

// The two shares, file by file: a worker's decode and plan (TextureLoader(1) until the ticket
// waits for upload), then the GL thread's update calls to ready, with a pause between calls so
// the worker's copy into the mapped buffer is not counted as the GL thread's.
void BM_PipelineShares(benchmark::State& state) {
  if (!checkFiles(state))
    return;
  double decode = 0, upload = 0;
  for (auto _ : state) {
    decode = upload = 0;
    TextureLoader loader(1, int64_t(1) << 40);
    loader.update(0);
    // Every texture stays until the end, as in the pipeline: each one's storage is fresh memory.
    std::vector<TextureLoader::Ticket> tickets;
    for (const File& f : files()) {
      auto start = Clock::now();
      TextureLoader::Ticket t = loader.request(f.path.c_str(), requestOptions(f, state.range(0) != 0));
      waitUntil([&] { return loader.state(t) == TextureLoader::State::uploading; });
      decode += millisecondsSince(start);
      while (loader.state(t) != TextureLoader::State::ready) {
        auto call = Clock::now();
        loader.update(0);
        upload += millisecondsSince(call);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      tickets.push_back(t);
    }
    state.PauseTiming();
    deleteTextures(loader, tickets);
    state.ResumeTiming();
  }
  state.counters["decode_sum_ms"] = decode;
  state.counters["decode_sum_over_8_ms"] = decode / 8;
  state.counters["upload_sum_ms"] = upload;
  state.counters["bound_ms"] = std::max(decode / 8, upload);
}

// Frames of 16 ms: update(4.0), then the rest of the frame asleep as if drawing.
void BM_FrameBudget(benchmark::State& state) {
  if (!checkFiles(state))
    return;
  std::vector<double> calls;
  double allocation = 0;
  for (auto _ : state) {
    calls.clear();
    TextureLoader loader(8);
    std::vector<TextureLoader::Ticket> tickets;
    for (const File& f : files())
      tickets.push_back(loader.request(f.path.c_str(), requestOptions(f)));
    while (loader.pending() > 0) {
      auto frame = Clock::now();
      loader.update(4.0);
      double took = millisecondsSince(frame);
      calls.push_back(took);
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(0.0, 16 - took)));
    }
    state.PauseTiming();
    // The driver's own allocation of the largest level, beside it: a fresh 2048 x 2048 RGBA8
    // texture filled in one call, while the streamed ones still hold their memory.
    std::vector<unsigned char> pixels(size_t(2048) * 2048 * 4, 77);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glFinish();
    auto start = Clock::now();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2048, 2048, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glFinish();
    allocation = millisecondsSince(start);
    glDeleteTextures(1, &texture);
    deleteTextures(loader, tickets);
    state.ResumeTiming();
  }
  std::sort(calls.begin(), calls.end());
  state.counters["frames"] = double(calls.size());
  state.counters["median_update_ms"] = calls.empty() ? 0 : calls[calls.size() / 2];
  state.counters["longest_update_ms"] = calls.empty() ? 0 : calls.back();
  state.counters["driver_2048_rgba8_ms"] = allocation;
  state.counters["longest_allowed_ms"] = std::max(8.0, 1.2 * allocation + 1);
}

}  // namespace

BENCHMARK(BM_Decode)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineLoader)->ArgName("rgba")->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineCreateTextureLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineShares)->ArgName("rgba")->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBudget)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(64, 64);
  glutInitContextVersion(3, 3);
  glutInitContextProfile(GLUT_CORE_PROFILE);
  glutCreateWindow("texture_loader_bench");
  initExtensions();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

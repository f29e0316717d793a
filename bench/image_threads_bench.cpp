// Decoding one set of images (BMP, TGA, DDS, JPEG and PNG, 512 x 512 each, made at start-up by
// ImageMagick) from memory through loadTextureImage on 1, 2, 4 and 8 threads at once, and the
// same set through stb_image (the TGA in place of the DDS, which stb_image does not read). Every
// thread count runs on worker threads started for the run, the main thread only waiting, so one
// thread is measured as eight are: each worker decodes the set `rounds` times. The allocator is
// glibc's malloc as the process has it (no mallopt, no tunables): each worker thread gets an arena
// of its own, and freed image blocks go back to it. Reported: images per second of wall time and
// CPU time per image (every thread's CPU time, summed), and at the end the scaling of each count
// over one thread, ours beside stb_image's, with the CPU time per image against one thread's.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>


#include "bench/image_bench_support.h"
#include "bench/stb_image_peer.h"
#include "cellgl/image/image_readers.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;

struct Picture {
  std::string extension;
  Bytes bytes;
};

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A swirled gradient: smooth areas and edges, so no format sees only flat colour.
std::map<std::string, Picture> makePictures() {
  char folder[] = "/tmp/cellgl-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return {};
  std::string dir = folder;
  const std::pair<const char*, const char*> formats[] = {
      {"BMP3", "bmp"}, {"TGA", "tga"}, {"DDS", "dds"}, {"JPEG", "jpg"}, {"PNG24", "png"}};
  std::map<std::string, Picture> pictures;
  for (const auto& f : formats) {
    std::string path = dir + "/picture." + f.second;
    std::string command = std::string("/usr/bin/convert -size 512x512 gradient:red-blue -swirl 270 ") +
                          f.first + ":" + path;
    if (std::system(command.c_str()) != 0)
      return {};
    pictures[f.second] = {f.second, readFile(path)};
  }
  std::system(("rm -rf " + dir).c_str());
  return pictures;
}

const std::map<std::string, Picture>& pictures() {
  static const std::map<std::string, Picture> all = makePictures();
  return all;
}

std::vector<const Picture*> setOf(const char* const* extensions) {
  std::vector<const Picture*> set;
  for (const char* const* e = extensions; *e != nullptr; ++e) {
    auto found = pictures().find(*e);
    if (found != pictures().end())
      set.push_back(&found->second);
  }
  return set;
}

const char* const ourSet[] = {"bmp", "tga", "dds", "jpg", "png", nullptr};
const char* const stbSet[] = {"bmp", "tga", "tga", "jpg", "png", nullptr};

bool decodeOurs(const Picture& p) {
  std::unique_ptr<TextureImage> image(loadTextureImage(p.bytes.data(), int(p.bytes.size()), p.extension.c_str()));
  if (image == nullptr)
    return false;
  benchmark::DoNotOptimize(image->getData());
  return true;
}

bool decodeStb(const Picture& p) {
  int w = 0, h = 0, c = 0;
  unsigned char* pixels = stbi_load_from_memory(p.bytes.data(), int(p.bytes.size()), &w, &h, &c, 0);
  if (pixels == nullptr)
    return false;
  benchmark::DoNotOptimize(pixels);
  stbi_image_free(pixels);
  return true;
}

double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

const int rounds = 4;

// One iteration: `threads` workers each decode the set `rounds` times; the wall time from the
// moment all are started to the last one's end, and the CPU time they spent.
template <bool (*Decode)(const Picture&)>
void decodeSetBench(benchmark::State& state, const char* const* extensions) {
  const std::vector<const Picture*> set = setOf(extensions);
  if (set.size() != 5) {
    state.SkipWithError("ImageMagick could not make the pictures");
    return;
  }
  const int threads = int(state.range(0));
  double cpu = 0;
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::vector<std::thread> workers;
    std::vector<double> spent(size_t(threads), 0.0);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        ready++;
        while (!go.load(std::memory_order_acquire))
          std::this_thread::yield();
        double start = threadCpuSeconds();
        for (int r = 0; r < rounds; ++r) {
          for (const Picture* p : set) {
            if (!Decode(*p))
              failed = true;
          }
        }
        spent[size_t(t)] = threadCpuSeconds() - start;
      });
    }
    state.PauseTiming();
    while (ready.load() < threads)
      std::this_thread::yield();
    state.ResumeTiming();
    go.store(true, std::memory_order_release);
    for (std::thread& w : workers)
      w.join();
    for (double s : spent)
      cpu += s;
  }
  if (failed) {
    state.SkipWithError("a picture did not decode");
    return;
  }
  const double images = double(state.iterations()) * threads * rounds * double(set.size());
  state.SetItemsProcessed(int64_t(images));
  state.counters["cpu_us_per_image"] = cpu / images * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("cellgl", decodeSetBench<decodeOurs>, ourSet)
        ->Arg(threads)->UseRealTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stb_image", decodeSetBench<decodeStb>, stbSet)
        ->Arg(threads)->UseRealTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n| threads | cellgl images/s | scaling | CPU us/image | vs 1 thread | stb_image images/s | scaling | "
              "CPU us/image | vs 1 thread |\n|---|---|---|---|---|---|---|---|---|\n");
  for (int threads : {1, 2, 4, 8}) {
    std::printf("| %d |", threads);
    for (const char* who : {"cellgl", "stb_image"}) {
      auto one = reporter.results.find(std::string(who) + "/1");
      auto now = reporter.results.find(std::string(who) + "/" + std::to_string(threads));
      if (one == reporter.results.end() || now == reporter.results.end()) {
        std::printf(" - | - | - | - |");
        continue;
      }
      const char* rate = "items_per_second";
      const char* cpu = "cpu_us_per_image";
      std::printf(" %.0f | %.2f | %.0f | %.2f |", now->second.counters[rate],
                  now->second.counters[rate] / one->second.counters[rate], now->second.counters[cpu],
                  now->second.counters[cpu] / one->second.counters[cpu]);
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}

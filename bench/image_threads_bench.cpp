// Decoding one set of images (BMP, TGA, DDS, JPEG and PNG, 512 x 512 each, made at start-up by
// ImageMagick) from memory through loadTextureImage on 1, 2, 4 and 8 threads at once, and the
// same set through stb_image (the TGA in place of the DDS, which stb_image does not read); then
// each format alone on 1 and 8 threads. Every thread count runs on worker threads started once
// for the run, the main thread only waiting, so one thread is measured as eight are: an
// iteration is `rounds` copies of the set per worker, shared out an image at a time. The
// allocator is glibc's malloc as the process has it (no mallopt, no tunables): each worker thread
// gets an arena of its own, and freed image blocks go back to it. Reported: images per second of
// wall time, CPU time per image (every worker's CPU time, summed) and the processors the host
// held back meanwhile, and at the end the scaling of each count over one thread, ours beside
// stb_image's, with the CPU time per image against one thread's.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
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

// Each format alone (five of it a set), to tell decodes bound by the processor from those bound
// by the caches and memory the cores share: stb_image reads every one but the DDS.
const char* const formats[] = {"bmp", "tga", "dds", "jpg", "png"};
const char* const* oneFormat(const char* extension) {
  static std::map<std::string, std::vector<const char*>> sets;
  std::vector<const char*>& set = sets[extension];
  if (set.empty()) {
    set.assign(5, extension);
    set.push_back(nullptr);
  }
  return set.data();
}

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

// Processor time the host took from this virtual machine so far (steal, in /proc/stat), in
// seconds summed over its processors; 0 where the kernel does not count it.
double stolenSeconds() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  double user, nice, system, idle, iowait, irq, softirq, steal = 0;
  if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu")
    return 0;
  return steal / double(sysconf(_SC_CLK_TCK));
}

const int rounds = 4;

// `threads` workers started once for a run and kept across its iterations: starting and ending
// threads in every iteration costs each one a stack release (madvise, with a TLB shootdown to
// every processor running the process, slow in a virtual machine whose other processors the host
// may have paused), a fixed cost that weighed most on the decoder with the shortest iterations.
// Each iteration is one generation: the main thread releases the workers and sleeps until the last
// is done. Idle workers sleep too, so a worker that finished early takes no processor time from
// those still decoding.
class Workers {
 public:
  Workers(int threads, std::function<void()> work) : work_(std::move(work)), spent_(size_t(threads), 0.0) {
    for (int t = 0; t < threads; ++t)
      threads_.emplace_back([this, t] { serve(t); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
      t.join();
  }
  void runOnce() {
    std::unique_lock<std::mutex> hold(lock_);
    done_ = 0;
    ++generation_;
    wake_.notify_all();
    finished_.wait(hold, [this] { return done_ == int(threads_.size()); });
  }
  double cpuSeconds() const {
    std::lock_guard<std::mutex> hold(lock_);
    double sum = 0;
    for (double s : spent_)
      sum += s;
    return sum;
  }

 private:
  void serve(int t) {
    for (uint64_t seen = 0;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return generation_ != seen; });
        seen = generation_;
        if (stop_)
          return;
      }
      double start = threadCpuSeconds();
      work_();
      double spent = threadCpuSeconds() - start;
      std::lock_guard<std::mutex> hold(lock_);
      spent_[size_t(t)] += spent;
      if (++done_ == int(threads_.size()))
        finished_.notify_one();
    }
  }

  std::function<void()> work_;
  std::vector<double> spent_;
  std::vector<std::thread> threads_;
  mutable std::mutex lock_;
  std::condition_variable wake_, finished_;
  uint64_t generation_ = 0;
  int done_ = 0;
  bool stop_ = false;
};

// One iteration: threads x rounds copies of the set, taken an image at a time from a shared counter
// (a thread pool's way), so a worker the host stops for a while leaves its next images to the
// others rather than keeping them idle at the iteration's end; the wall time from the workers'
// release to the last image's end, and the CPU time they spent.
template <bool (*Decode)(const Picture&)>
void decodeSetBench(benchmark::State& state, const char* const* extensions) {
  const std::vector<const Picture*> set = setOf(extensions);
  if (set.size() != 5) {
    state.SkipWithError("ImageMagick could not make the pictures");
    return;
  }
  const int threads = int(state.range(0));
  const size_t perIteration = size_t(threads) * rounds * set.size();
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  Workers workers(threads, [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < perIteration;) {
      if (!Decode(*set[i % set.size()]))
        failed = true;
    }
  });
  const double stolenBefore = stolenSeconds();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next.store(0, std::memory_order_relaxed);
    workers.runOnce();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // How many processors the host held back on average meanwhile: what 8 threads can reach moves
  // with it, for either decoder.
  state.counters["host_steal_cpus"] = wall > 0 ? (stolenSeconds() - stolenBefore) / wall : 0;
  const double cpu = workers.cpuSeconds();
  if (failed) {
    state.SkipWithError("a picture did not decode");
    return;
  }
  const double images = double(state.iterations()) * threads * rounds * double(set.size());
  state.SetItemsProcessed(int64_t(images));
  state.counters["cpu_us_per_image"] = cpu / images * 1e6;
}

// The scaling of each thread count over one thread, ours beside stb_image's, with the CPU time per
// image against one thread's, for the benchmarks named `prefix` + "cellgl" and "stb_image".
void printScaling(const bench::MedianReporter& reporter, const std::string& title, const std::string& prefix,
                  std::initializer_list<int> counts) {
  std::printf("\n| %s | cellgl images/s | scaling | CPU us/image | vs 1 thread | host steal | stb_image images/s | "
              "scaling | CPU us/image | vs 1 thread | host steal |\n|---|---|---|---|---|---|---|---|---|---|---|\n",
              title.c_str());
  for (int threads : counts) {
    std::printf("| %d |", threads);
    for (const char* who : {"cellgl", "stb_image"}) {
      auto one = reporter.results.find(std::string(who) + prefix + "/1");
      auto now = reporter.results.find(std::string(who) + prefix + "/" + std::to_string(threads));
      if (one == reporter.results.end() || now == reporter.results.end()) {
        std::printf(" - | - | - | - | - |");
        continue;
      }
      auto counter = [](const bench::RunResult& run, const char* name) {
        auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : double(found->second);
      };
      const char* rate = "items_per_second";
      const char* cpu = "cpu_us_per_image";
      std::printf(" %.0f | %.2f | %.0f | %.2f | %.1f |", counter(now->second, rate),
                  counter(now->second, rate) / counter(one->second, rate), counter(now->second, cpu),
                  counter(now->second, cpu) / counter(one->second, cpu), counter(now->second, "host_steal_cpus"));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("cellgl", decodeSetBench<decodeOurs>, ourSet)
        ->Arg(threads)->UseRealTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stb_image", decodeSetBench<decodeStb>, stbSet)
        ->Arg(threads)->UseRealTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
  }
  for (const char* format : formats) {
    for (int threads : {1, 8}) {
      benchmark::RegisterBenchmark(("cellgl_" + std::string(format)).c_str(), decodeSetBench<decodeOurs>,
                                   oneFormat(format))
          ->Arg(threads)->UseRealTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
      if (std::string(format) != "dds")
        benchmark::RegisterBenchmark(("stb_image_" + std::string(format)).c_str(), decodeSetBench<decodeStb>,
                                     oneFormat(format))
            ->Arg(threads)->UseRealTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printScaling(reporter, "threads", "", {1, 2, 4, 8});
  for (const char* format : formats)
    printScaling(reporter, std::string(format) + ", threads", "_" + std::string(format), {1, 8});
  benchmark::Shutdown();
  return 0;
}

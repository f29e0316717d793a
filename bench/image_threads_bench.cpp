// Decoding one set of images (BMP, TGA, DDS, JPEG and PNG, 512 x 512 each, made at start-up by
// ImageMagick) from memory through loadTextureImage on 1, 2, 4 and 8 threads at once, beside the
// same set through stb_image (the TGA in place of the DDS, which stb_image does not read); then
// each format alone on 1 and 8 threads. Every decoder and thread count of a comparison runs in
// one benchmark, a round of each in turn, so all meet the same host: on a shared virtual machine
// the processors the host holds back (steal) move from one second to the next, and two
// benchmarks run a second apart compared the host more than the decoders. Every thread count
// runs on worker threads started once, the main thread only waiting, so one thread is measured
// as eight are. The allocator is glibc's malloc as the process has it (no mallopt, no tunables):
// each worker thread gets an arena of its own, and freed image blocks go back to it. Reported:
// images per second over the median round, CPU time per image (every worker's CPU time, summed)
// and the host's steal, and at the end the scaling of each count over one thread, ours beside
// stb_image's, with the CPU time per image against one thread's.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

// Copies of the set per worker in a round: long enough (80 images a worker) that the round's
// last image, which leaves the other workers idle, is a small share of it for either decoder.
const int rounds = 16;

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

// One decoder on some number of threads, with workers of its own: each round hands them `rounds`
// copies of the set per worker, taken an image at a time from a shared counter (a thread pool's
// way), so a worker the host stops for a while leaves its next images to the others rather than
// keeping them idle at the round's end.
struct Side {
  Side(const char* who, bool (*decode)(const Picture&), std::vector<const Picture*> pictures, int count)
      : name(who), threads(count), set(std::move(pictures)), perRound(size_t(count) * rounds * set.size()),
        workers(count, [this, decode] {
          for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < perRound;) {
            if (!decode(*set[i % set.size()]))
              failed = true;
          }
        }) {}

  // One round: the wall time from the workers' release to the last image's end.
  void round() {
    next.store(0, std::memory_order_relaxed);
    auto start = std::chrono::steady_clock::now();
    workers.runOnce();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  double medianSeconds() {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }

  const std::string name;
  const int threads;
  const std::vector<const Picture*> set;
  const size_t perRound;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<double> seconds;
  Workers workers;
};

// Every decoder and thread count of a comparison in one benchmark, in rounds: each iteration runs
// every side once, in an order turned by one each round, so all of them meet the same host
// (whose steal of processors moves from one second to the next) and none always follows another.
// Reported per side: images per second over the median round, and CPU time per image.
void pairedBench(benchmark::State& state, const char* const* ourExtensions, const char* const* stbExtensions,
                 std::vector<int> counts) {
  const std::vector<const Picture*> ours = setOf(ourExtensions), theirs = setOf(stbExtensions);
  if (ours.size() != 5 || theirs.size() != 5) {
    state.SkipWithError("ImageMagick could not make the pictures");
    return;
  }
  std::vector<std::unique_ptr<Side>> sides;
  for (int threads : counts) {
    sides.push_back(std::make_unique<Side>("cellgl", decodeOurs, ours, threads));
    sides.push_back(std::make_unique<Side>("stb_image", decodeStb, theirs, threads));
  }
  bench::StealMeter steal;
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < sides.size(); ++k)
      sides[(turn + k) % sides.size()]->round();
    ++turn;
  }
  state.counters["host_steal_cpus"] = steal.processors();
  for (const auto& side : sides) {
    if (side->failed) {
      state.SkipWithError("a picture did not decode");
      return;
    }
    const std::string key = side->name + "/" + std::to_string(side->threads);
    state.counters[key + "_images_per_s"] = double(side->perRound) / side->medianSeconds();
    state.counters[key + "_cpu_us_per_image"] =
        side->workers.cpuSeconds() / (double(side->perRound) * double(side->seconds.size())) * 1e6;
  }
}

// The scaling of each thread count over one thread, ours beside stb_image's, with the CPU time per
// image against one thread's, from the counters of the benchmark of that name.
void printScaling(const bench::MedianReporter& reporter, const std::string& name, std::initializer_list<int> counts) {
  auto found = reporter.results.find(name);
  if (found == reporter.results.end())
    return;
  auto counter = [&](const std::string& key) {
    auto c = found->second.counters.find(key);
    return c == found->second.counters.end() ? 0.0 : c->second;
  };
  std::printf("\n%s (host steal %.1f processors)\n\n| threads | cellgl images/s | scaling | CPU us/image | vs 1 thread | "
              "stb_image images/s | scaling | CPU us/image | vs 1 thread |\n|---|---|---|---|---|---|---|---|---|\n",
              name.c_str(), counter("host_steal_cpus"));
  for (int threads : counts) {
    std::printf("| %d |", threads);
    for (std::string who : {"cellgl", "stb_image"}) {
      double rate = counter(who + "/" + std::to_string(threads) + "_images_per_s");
      double one = counter(who + "/1_images_per_s");
      double cpu = counter(who + "/" + std::to_string(threads) + "_cpu_us_per_image");
      double cpuOne = counter(who + "/1_cpu_us_per_image");
      if (rate == 0 || one == 0 || cpuOne == 0)
        std::printf(" - | - | - | - |");
      else
        std::printf(" %.0f | %.2f | %.0f | %.2f |", rate, rate / one, cpu, cpu / cpuOne);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("set", pairedBench, ourSet, stbSet, std::vector<int>{1, 2, 4, 8})
      ->Iterations(12)->UseRealTime()->Unit(benchmark::kMillisecond);
  for (const char* format : formats) {
    // stb_image reads no DDS: its side of the DDS rows decodes the TGA.
    const char* theirs = std::string(format) == "dds" ? "tga" : format;
    benchmark::RegisterBenchmark(format, pairedBench, oneFormat(format), oneFormat(theirs), std::vector<int>{1, 8})
        ->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printScaling(reporter, "set", {1, 2, 4, 8});
  for (const char* format : formats)
    printScaling(reporter, format, {1, 8});
  benchmark::Shutdown();
  return 0;
}

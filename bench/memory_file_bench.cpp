// Reading a whole file with MemoryFile(name) against a plain fopen/fread into a malloc buffer,
// for a 1 MiB and a 64 MiB file held in the page cache. Prints the ratio of the two at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cellgl/resource/memory_file.h"

using namespace cellgl;

namespace {

// Set once in main, before makeFile and the benchmarks run, since fileOfSize builds every path
// from it.
std::string folder;

std::string fileOfSize(int mebibytes) {
  return folder + "/file-" + std::to_string(mebibytes) + "MiB.bin";
}

void makeFile(int mebibytes) {
  std::vector<unsigned char> block(1 << 20);
  // The cast keeps bits 24 to 31 of the product, so neighbouring bytes differ widely: i = 1 gives
  // 0x9E3779B1 and the byte 0x9E, i = 2 gives 0x3C.
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
  FILE* out = std::fopen(fileOfSize(mebibytes).c_str(), "wb");
  for (int i = 0; i < mebibytes; ++i)
    std::fwrite(block.data(), 1, block.size(), out);
  std::fclose(out);
}

void memoryFile(benchmark::State& state) {
  std::string name = fileOfSize(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MemoryFile file(name.c_str());
    if (!file.isOk())
      state.SkipWithError("MemoryFile could not read the file");
    benchmark::DoNotOptimize(file.getPtr(0));
  }
  // The argument is in MiB and the shift turns it into bytes: 64 << 20 is 67108864.
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void plainRead(benchmark::State& state) {
  std::string name = fileOfSize(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Opening, sizing, allocating and freeing all stay inside the timed loop, so the figure covers
    // a whole load and not only fread.
    FILE* in = std::fopen(name.c_str(), "rb");
    std::fseek(in, 0, SEEK_END);
    long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    void* buffer = std::malloc(static_cast<size_t>(size));
    size_t got = std::fread(buffer, 1, static_cast<size_t>(size), in);
    std::fclose(in);
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(got);
    std::free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

// The arguments must match the sizes main passes to makeFile and looks up for its table, and the
// unit must stay microseconds because the table prints the stored times as us.
BENCHMARK(memoryFile)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainRead)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// The console report, with the time per iteration of every run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Aggregates and failed runs are left out; a repeated run of the same name replaces the
    // earlier time.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "cellgl-bench-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so pattern holds the real folder name only after
  // this call.
  if (mkdtemp(pattern.data()) == nullptr)
    return 1;
  folder = pattern;
  makeFile(1);
  makeFile(64);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-8s %14s %14s %8s\n", "size", "MemoryFile", "fopen/fread", "ratio");
  for (const char* size : {"1", "64"}) {
    // Keys are the benchmark name and its argument, such as memoryFile/64. A command-line filter
    // can leave either one out, so both must be found before dividing; a ratio below 1 means
    // MemoryFile was faster.
    auto ours = reporter.seconds.find(std::string("memoryFile/") + size);
    auto plain = reporter.seconds.find(std::string("plainRead/") + size);
    if (ours != reporter.seconds.end() && plain != reporter.seconds.end())
      std::printf("%-8s %11.1f us %11.1f us %7.3fx\n", (std::string(size) + " MiB").c_str(), ours->second,
                  plain->second, ours->second / plain->second);
  }
  std::filesystem::remove_all(folder);
  return 0;
}

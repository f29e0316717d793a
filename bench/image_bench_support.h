#pragma once
// Shared by the image benchmarks: a photograph-like picture, a reporter that keeps each run's
// real time and counters (the medians when repetitions are asked for) for the tables the
// programs print at the end, and a meter of the processors the host holds back.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bench {

// How many processors, on average since it was made, the host held back from this virtual
// machine (the steal count of /proc/stat): what several threads reach moves with it, for any
// decoder. 0 where the kernel does not count steal.
class StealMeter {
 public:
  StealMeter() : stolen_(stolenSeconds()), started_(std::chrono::steady_clock::now()) {}
  double processors() const {
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return wall > 0 ? (stolenSeconds() - stolen_) / wall : 0;
  }

 private:
  static double stolenSeconds() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    double user, nice, system, idle, iowait, irq, softirq, steal = 0;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu")
      return 0;
    return steal / double(sysconf(_SC_CLK_TCK));
  }

  double stolen_;
  std::chrono::steady_clock::time_point started_;
};

// RGBA, top row first, side x side: shading that varies slowly under noise of a few levels in
// every sample, as a camera gives; a run-length coder finds almost no runs in it.
inline std::vector<unsigned char> photograph(int side) {
  std::vector<unsigned char> rgba(size_t(side) * side * 4);
  uint32_t noise = 2463534242u;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &rgba[(size_t(y) * side + x) * 4];
      double u = double(x) / side, v = double(y) / side;
      int base[4] = {int(120 + 90 * u * (1 - v)), int(60 + 150 * v * v), int(200 - 120 * u * v),
                     int(255 - 100 * u)};
      for (int c = 0; c < 4; ++c) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        p[c] = static_cast<unsigned char>(std::clamp(base[c] + int(noise % 7) - 3, 0, 255));
      }
    }
  }
  return rgba;
}

struct RunResult {
  double ms = 0;  // real time per iteration
  std::map<std::string, double> counters;
};

// Keeps every run by its name without the options Google Benchmark appends ("load/RGB",
// "cellgl/8"): the median aggregate (or the one named) when there are repetitions, else the run
// itself.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(const char* aggregate = "median") : aggregate(aggregate) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool kept = run.run_type == Run::RT_Aggregate && run.aggregate_name == aggregate;
      if (!kept && (run.run_type != Run::RT_Iteration || run.repetitions > 1))
        continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty())
        name += "/" + run.run_name.args;
      RunResult& result = results[name];
      result.ms = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      for (const auto& counter : run.counters)
        result.counters[counter.first] = counter.second.value;
    }
  }

  // The real time of the run of that name in milliseconds, 0 when it did not run.
  double ms(const std::string& name) const {
    auto found = results.find(name);
    return found == results.end() ? 0.0 : found->second.ms;
  }

  std::map<std::string, RunResult> results;

 private:
  std::string aggregate;
};

}  // namespace bench

#pragma once
// Splitting a run of independent items over a few threads (not installed).

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace cellgl {

// Calls run(first, end) over consecutive ranges covering 0 .. count - 1: on the calling thread
// alone below minimum items a thread, otherwise on up to most threads (the caller's among them),
// returning when all are done.
template <typename Run>
void splitWork(int64_t count, int64_t minimum, int most, const Run& run) {
  int64_t threads = std::min<int64_t>(std::max(1u, std::thread::hardware_concurrency()), most);
  threads = std::min<int64_t>(threads, std::max<int64_t>(count / std::max<int64_t>(minimum, 1), 1));
  if (threads <= 1) {
    run(int64_t(0), count);
    return;
  }
  int64_t step = (count + threads - 1) / threads;
  std::vector<std::thread> helpers;
  for (int64_t first = step; first < count; first += step)
    helpers.emplace_back([&run, first, step, count] { run(first, std::min(first + step, count)); });
  run(int64_t(0), std::min(step, count));
  for (std::thread& helper : helpers)
    helper.join();
}

}  // namespace cellgl

#pragma once
// Splitting a run of independent items over a few threads (not installed).

#include <algorithm>
#include <cstdint>
#include <thread>

#include "cellgl/export.h"

namespace cellgl {

// Whether work split on the calling thread stays on it: set on threads that are one of many doing
// the same kind of work already (the texture loader's workers), where helpers would only compete
// with them. False until set.
CELLGL_INTERNAL void keepSplitWorkOnThisThread(bool keep);
CELLGL_INTERNAL bool splitWorkStaysOnThisThread();

// The processors the process may run on (its affinity mask, which taskset and container CPU
// sets narrow; std::thread::hardware_concurrency counts every processor online), at least 1.
CELLGL_INTERNAL int processorsForSplitWork();

// Runs pieces 0 .. pieces - 1 of a job, each by piece(context, index), on the calling thread and
// on as many of the process's helper threads as are free, returning when every piece is done.
// Helpers are started once and kept: starting threads per call costs more than a small
// conversion. A caller never waits for a helper that has not begun a piece: whatever no helper has
// taken, it runs itself, so callers on many threads at once (decoding workers) cannot deadlock.
CELLGL_INTERNAL void runPieces(int pieces, void (*piece)(const void* context, int index), const void* context);

// Calls run(first, end) over consecutive ranges covering 0 .. count - 1: on the calling thread
// alone below minimum items a thread, otherwise on up to most threads (the caller's among them),
// returning when all are done.
template <typename Run>
void splitWork(int64_t count, int64_t minimum, int most, const Run& run) {
  int64_t threads = std::min<int64_t>(processorsForSplitWork(), most);
  threads = std::min<int64_t>(threads, std::max<int64_t>(count / std::max<int64_t>(minimum, 1), 1));
  if (threads <= 1 || splitWorkStaysOnThisThread()) {
    run(int64_t(0), count);
    return;
  }
  struct Job {
    const Run& run;
    int64_t count, step;
  } job{run, count, (count + threads - 1) / threads};
  runPieces(int((count + job.step - 1) / job.step), [](const void* context, int index) {
    const Job& j = *static_cast<const Job*>(context);
    int64_t first = j.step * index;
    j.run(first, std::min(first + j.step, j.count));
  }, &job);
}

}  // namespace cellgl

/*
 * Runs a callback in a forked child and reports how it ended and what it cost; if the fork or the
 * wait fails, the result keeps its defaults, with exited false.
 */
#include "tests/support/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

ChildRun runInChild(const std::function<int()>& work) {
  ChildRun run;
  std::fflush(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0)
    ::_exit(work());
  int status = 0;
  // wait4 fills this with the usage of that one child, not of all children together.
  rusage usage = {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
    return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exited = WIFEXITED(status);
  if (run.exited)
    run.status = WEXITSTATUS(status);
  run.peakKiB = usage.ru_maxrss;  // kilobytes on Linux
  run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

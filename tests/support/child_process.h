#pragma once
// Work run in a forked child of its own, so that its peak resident memory and its time are its
// own: for hostile inputs whose cost a test bounds.

#include <functional>

// Sanitizer builds keep freed memory in quarantine, reserve address space of their own and run
// slower: memory and time bounds hold only in the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif
#else
constexpr bool underSanitizer = false;
#endif

// How a child run ended and what it cost.
struct ChildRun {
  bool exited = false;    // the child exited normally
  int status = -1;        // its exit status when it did
  long peakKiB = 0;       // its peak resident memory
  double seconds = 0;     // wall time from the fork to the child's end
  double cpuSeconds = 0;  // its user and system time
};

// Forks; the child exits with work's result (0..255). Output buffers are flushed first, so the
// child does not repeat them.
ChildRun runInChild(const std::function<int()>& work);

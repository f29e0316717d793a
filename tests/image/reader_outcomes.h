#pragma once
// How a reader's load ended: the reason it recorded for a refusal, and what one load in a
// process of its own cost (peak resident memory and processor time), for hostile inputs.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/child_process.h"

// A file the reader refuses, the reason it must give and a word its message must contain.
struct ReasonCase {
  const char* name;
  Bytes file;
  Error error;
  const char* word;
};

// Each case is refused with its reason; the message starts with the format's name and holds
// the word (it names the check, never a file).
inline void expectReasons(ImageReader& reader, const char* format, const std::vector<ReasonCase>& cases) {
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(reader, c.file), nullptr);
    std::string message = lastErrorMessage();
    EXPECT_STREQ(errorName(lastError()), errorName(c.error)) << message;
    EXPECT_EQ(message.rfind(std::string(format) + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.word), std::string::npos) << message;
  }
}

// How a load in a child process ended.
struct ChildLoad {
  bool loaded = false;        // the reader returned an image
  Error error = Error::none;  // the child's last error when it did not
  double peakMiB = 0;         // the child's peak resident memory
  double cpuSeconds = 0;      // user and system time of the child
  bool ended = false;         // the child exited normally
};

// The calling process's address space in bytes (VmSize), 0 when unknown.
inline int64_t addressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      int64_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

// Loads file with reader in a forked child under limits, so that its peak resident memory is
// its own; with spareBytes above 0 the child's address space may grow by that much only, so a
// large allocation fails. The child reports through its exit code: 100 for an image, else the
// Error's value.
inline ChildLoad loadInChild(ImageReader& reader, const Bytes& file, const LoadLimits& limits = LoadLimits(),
                             int64_t spareBytes = 0) {
  ChildRun run = runInChild([&] {
    setLoadLimits(limits);
    if (spareBytes > 0) {
      rlimit cap = {};
      cap.rlim_cur = cap.rlim_max = rlim_t(addressSpaceBytes() + spareBytes);
      ::setrlimit(RLIMIT_AS, &cap);
    }
    auto image = decode(reader, file);
    return image != nullptr ? 100 : static_cast<int>(lastError());
  });
  ChildLoad outcome;
  outcome.ended = run.exited;
  outcome.loaded = run.exited && run.status == 100;
  if (run.exited && !outcome.loaded)
    outcome.error = static_cast<Error>(run.status);
  outcome.peakMiB = double(run.peakKiB) / 1024.0;
  outcome.cpuSeconds = run.cpuSeconds;
  return outcome;
}

// A hostile file: how its load must end, and the bounds it must stay within.
inline void expectBounded(ImageReader& reader, const char* name, const Bytes& file, bool loads, Error error) {
  SCOPED_TRACE(name);
  ChildLoad outcome = loadInChild(reader, file);
  std::printf("%s: %zu bytes, %s, peak %.0f MiB, %.2f s\n", name, file.size(),
              outcome.loaded ? "loaded" : errorName(outcome.error), outcome.peakMiB, outcome.cpuSeconds);
  ASSERT_TRUE(outcome.ended) << "the child did not exit normally";
  EXPECT_EQ(outcome.loaded, loads);
  if (!loads) {
    EXPECT_STREQ(errorName(outcome.error), errorName(error));
  }
  if (!underSanitizer) {
    EXPECT_LT(outcome.peakMiB, 640.0);
    EXPECT_LT(outcome.cpuSeconds, 5.0);
  }
}

// A file within raised limits whose image the process cannot allocate: the load fails with
// outOfMemory and the message says so. Sanitizer runtimes reserve address space of their own,
// so the cap applies to the plain build only.
inline void expectOutOfMemory(ImageReader& reader, const Bytes& file) {
  if (underSanitizer)
    GTEST_SKIP() << "the sanitizer runtime needs more address space than the cap leaves";
  LoadLimits raised;
  raised.maxImageBytes = int64_t(1) << 30;
  ChildLoad outcome = loadInChild(reader, file, raised, int64_t(64) << 20);
  ASSERT_TRUE(outcome.ended) << "the child did not exit normally";
  EXPECT_FALSE(outcome.loaded);
  EXPECT_STREQ(errorName(outcome.error), "outOfMemory");
}

/*
 * Runs one gtest case in a new process of the same executable and brings its text back through
 * files. The parent puts the output path into an environment variable and redirects the child's
 * console; the child finds the path there and writes to it. Both files are read while the
 * temporary directory object still exists.
 */
#include "tests/gl/probe.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

const char outputVariable[] = "CELLGL_PROBE_OUT";

std::string selfPath() {
  std::vector<char> buffer(4096);
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string readText(const std::string& path) {
  std::vector<unsigned char> bytes = readWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ProbeResult runProbe(const std::string& test, const std::string& environment) {
  TempDir dir;
  std::string output = dir.file("probe.out");
  std::string console = dir.file("console.txt");
  // environment stays unquoted so that the shell splits it into separate NAME=value words.
  std::string command = "env " + environment + " " + outputVariable + "=" + shellQuote(output) + " " +
                        shellQuote(selfPath()) + " --gtest_also_run_disabled_tests --gtest_filter=" + shellQuote(test) +
                        " >" + shellQuote(console) + " 2>&1";
  ProbeResult result;
  result.status = runCommand(command);
  result.output = readText(output);
  result.console = readText(console);
  return result;
}

bool writeProbeOutput(const std::string& text) {
  const char* path = std::getenv(outputVariable);
  if (path == nullptr)
    return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

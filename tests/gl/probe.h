#pragma once
// Runs one disabled test of the current test program in a child process with extra environment,
// for cases that need a driver set up differently from the parent's (MESA_EXTENSION_OVERRIDE).

#include <string>

struct ProbeResult {
  int status;          // the child's exit status, -1 when it did not run
  std::string output;  // what the probe passed to writeProbeOutput
  std::string console; // the child's standard output and error, for failure messages
};

// test is the full gtest name, e.g. "FloatFormatProbe.DISABLED_Print"; environment is a list
// of NAME=value words for the shell.
ProbeResult runProbe(const std::string& test, const std::string& environment);

// In the probe: hands text back to the parent; false when not run through runProbe.
bool writeProbeOutput(const std::string& text);

// The harness that runs real programs: exit statuses, output, environment, working folder,
// window size and capture. Shell one-liners stand in for programs that end in each way.
#include "tests/support/program_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Everything but the program and its arguments keeps its default, so a case sets only what it is
// about.
ProgramOptions shell(const std::string& script) {
  ProgramOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

TEST(ProgramRunnerTest, ReportsHowTheProgramEnded) {
  struct Case {
    const char* what;
    ProgramOptions options;
    double timeout;
    ExitStatus::Kind kind;
    // The exit status for Exited, the signal number for Signalled (11 is SIGSEGV), and 0 for a
    // timed-out run.
    int code;
  };
  // A missing program or working folder still counts as started: the failure shows only in the
  // wait, as exit status 127, the code shells use for a command not found.
  ProgramOptions missing;
  missing.program = "/nonexistent/cellular";
  ProgramOptions badFolder = shell("exit 0");
  badFolder.workingDirectory = "/nonexistent";
  // In the crash case $$ is the shell's own process id, so the shell itself dies by the signal. In
  // the endless case exec replaces the shell, so the process waited for is sleep itself.
  const Case cases[] = {
      {"exit 0", shell("exit 0"), 10, ExitStatus::Exited, 0},
      {"exit 3", shell("exit 3"), 10, ExitStatus::Exited, 3},
      {"a crash", shell("kill -SEGV $$"), 10, ExitStatus::Signalled, 11},
      {"never ends", shell("exec sleep 60"), 0.5, ExitStatus::TimedOut, 0},
      {"missing program", missing, 10, ExitStatus::Exited, 127},
      {"missing working folder", badFolder, 10, ExitStatus::Exited, 127},
  };
  for (const Case& c : cases) {
    ProgramRun run(c.options);
    ASSERT_TRUE(run.started()) << c.what;
    ExitStatus status = run.waitForExit(c.timeout);
    EXPECT_EQ(status.kind, c.kind) << c.what << ": " << status.describe();
    EXPECT_EQ(status.code, c.code) << c.what << ": " << status.describe();
    // Holds for the timed-out case too: a wait that gives up must leave the program ended.
    EXPECT_FALSE(run.isRunning()) << c.what;
  }
}

TEST(ProgramRunnerTest, KeepsTheStreamsApartAndPassesFolderAndEnvironment) {
  // The test sets no DISPLAY of its own, so the harness has to supply the shared display's name.
  ProgramOptions options = shell("printf 'out %s\\n' \"$PROBE\"; pwd; printf 'err %s' \"$DISPLAY\" >&2");
  options.workingDirectory = "/usr";
  options.environment = {{"PROBE", "first"}, {"PROBE", "second"}};
  ProgramRun run(options);
  ASSERT_TRUE(run.waitForExit().exitedWith(0));
  EXPECT_EQ(run.standardOutput(), "out second\n/usr\n") << "the later setting wins";
  EXPECT_EQ(run.standardError(), "err " + VirtualDisplay::shared().name());
}

TEST(ProgramRunnerTest, ParsesBinaryPixmapsAndGreyMaps) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int width, height, channels;
    std::string samples;
  };
  // Explicit lengths keep the zero bytes, which would otherwise end the string. Samples of 16 bits
  // come out as 8: ff ff 00 00 80 80 becomes ff 00 80. The short pixmap needs 2 * 2 * 3 = 12 bytes
  // and has 9; the short grey map needs 4 and has 3.
  const Case cases[] = {
      {"8 bits", std::string("P6\n2 1\n255\n") + std::string("\x01\x02\x03\xff\x00\x80", 6), true, 2, 1, 3,
       std::string("\x01\x02\x03\xff\x00\x80", 6)},
      {"a comment", std::string("P6 # made by hand\n1 1 255 ") + "abc", true, 1, 1, 3, "abc"},
      {"16 bits", std::string("P6 1 1 65535\n") + std::string("\xff\xff\x00\x00\x80\x80", 6), true, 1, 1, 3,
       std::string("\xff\x00\x80", 3)},
      {"grey map", std::string("P5 3 1 255\n") + "abc", true, 3, 1, 1, "abc"},
      {"grey map of 16 bits", std::string("P5 2 1 65535\n") + std::string("\x00\x00\xff\xff", 4), true, 2, 1, 1,
       std::string("\x00\xff", 2)},
      {"short samples", std::string("P6 2 2 255\n") + "abcdefghi", false, 0, 0, 0, ""},
      {"short grey samples", std::string("P5 2 2 255\n") + "abc", false, 0, 0, 0, ""},
      {"text pixmap", "P3 1 1 255\n1 2 3\n", false, 0, 0, 0, ""},
      {"no size", "P6\n", false, 0, 0, 0, ""},
      {"zero width", "P6 0 1 255\n", false, 0, 0, 0, ""},
      {"empty", "", false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    Netpbm image;
    ASSERT_EQ(parseNetpbm(c.bytes, image), c.ok) << c.what;
    if (!c.ok)
      continue;
    EXPECT_EQ(image.width, c.width) << c.what;
    EXPECT_EQ(image.height, c.height) << c.what;
    EXPECT_EQ(image.channels, c.channels) << c.what;
    EXPECT_EQ(std::string(image.samples.begin(), image.samples.end()), c.samples) << c.what;
  }
}

TEST(ProgramRunnerTest, CapturesAndResizesTheCellularWindow) {
  ProgramRun run;
  ASSERT_FALSE(run.findWindow().empty()) << run.standardError();
  Netpbm image;
  ASSERT_TRUE(run.capture(image));
  EXPECT_EQ(image.width, 512);
  EXPECT_EQ(image.height, 512);
  // Three bytes a pixel, with no padding between rows.
  EXPECT_EQ(image.samples.size(), 512u * 512u * 3u);

  ASSERT_TRUE(run.resize(800, 600));
  int width = 0, height = 0;
  ASSERT_TRUE(run.windowSize(width, height));
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  // The image still holds the first capture, so this one must replace its size.
  ASSERT_TRUE(run.capture(image));
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 600);

  ASSERT_TRUE(run.sendKey("q"));
  EXPECT_TRUE(run.waitForExit().exitedWith(0));
}

}  // namespace

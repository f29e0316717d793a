// The real cellular program, started from its build folder (or another one) on a virtual display.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"

namespace {

// The whole standard output of a normal run, compared exactly, so one extra line fails a test.
const char* const totalLine = "Total points: 117\n";

class ProgramTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no program is started without a
  // display.
  void SetUp() override {
    ASSERT_TRUE(VirtualDisplay::shared().isOk()) << "could not start Xvfb";
  }
};

TEST_F(ProgramTest, OpensItsWindowAndPrintsOnlyTheTotal) {
  ProgramRun run;
  ASSERT_TRUE(run.started());
  ASSERT_FALSE(run.findWindow().empty()) << "no window; stderr: " << run.standardError();
  EXPECT_EQ(run.windowTitle(), "GPU cellular textures");
  int width = 0, height = 0;
  ASSERT_TRUE(run.windowSize(width, height));
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  ASSERT_TRUE(run.sendKey("q"));
  ExitStatus status = run.waitForExit();
  EXPECT_TRUE(status.exitedWith(0)) << status.describe();
  // Read after the exit, when the program can print nothing more.
  EXPECT_EQ(run.standardOutput(), totalLine);
  EXPECT_EQ(run.standardError(), "");
}

TEST_F(ProgramTest, ExitKeysEndItWithCodeZero) {
  const char* const keys[] = {"q", "Q", "Escape"};
  // Each key ends the program, so each needs a fresh run.
  for (const char* key : keys) {
    ProgramRun run;
    ASSERT_FALSE(run.findWindow().empty()) << key << "; stderr: " << run.standardError();
    ASSERT_TRUE(run.sendKey(key)) << key;
    ExitStatus status = run.waitForExit();
    EXPECT_TRUE(status.exitedWith(0)) << key << ": " << status.describe();
    EXPECT_EQ(run.standardOutput(), totalLine) << key;
    EXPECT_EQ(run.standardError(), "") << key;
  }
}

TEST_F(ProgramTest, OtherKeysDoNotEndIt) {
  ProgramRun run;
  ASSERT_FALSE(run.findWindow().empty()) << "stderr: " << run.standardError();
  ASSERT_TRUE(run.sendKeys({"x", "4", "1", "2", "3", "space", "Return", "shift+w"}));
  // Gives the program time to act on the keys; checked at once, it might still be running only
  // because it had not read them yet.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The wait in the message is evaluated only when the assertion fails, so it cannot disturb a
  // passing run.
  ASSERT_TRUE(run.isRunning()) << "ended by a key that is not an exit key: " << run.waitForExit(0).describe();
  // Still listening: an exit key ends it as usual.
  ASSERT_TRUE(run.sendKey("Escape"));
  ExitStatus status = run.waitForExit();
  EXPECT_TRUE(status.exitedWith(0)) << status.describe();
  EXPECT_EQ(run.standardOutput(), totalLine);
}

// From any other folder the program finds its shader files beside itself; a file of the working
// folder comes first.
TEST_F(ProgramTest, StartedFromAnotherFolderFindsItsShadersAfterTheWorkingFolder) {
  {
    // Declared before the run, so the folder is destroyed after it and exists for the program's
    // whole life.
    TempDir elsewhere;
    ProgramOptions options;
    options.workingDirectory = elsewhere.path();
    ProgramRun run(options);
    ASSERT_FALSE(run.findWindow().empty()) << run.waitForExit(0).describe() << "\n" << run.standardOutput();
    ASSERT_TRUE(run.sendKey("q"));
    EXPECT_TRUE(run.waitForExit().exitedWith(0));
    EXPECT_EQ(run.standardOutput(), totalLine);
  }
  TempDir elsewhere;
  // The stray + before the semicolon is a syntax error. The program can fail on it only if it
  // takes this f2.fsh before the one beside itself, which is what proves the order.
  elsewhere.write("f2.fsh", "void main() { gl_FragColor = vec4(1.0) +; }\n");
  ProgramOptions options;
  options.workingDirectory = elsewhere.path();
  ProgramRun run(options);
  // No window is awaited and no key sent: the program has to end by itself when the shader fails.
  ExitStatus status = run.waitForExit();
  EXPECT_TRUE(status.exitedWith(3)) << status.describe();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test; whatever follows the heading is left open.
  EXPECT_EQ(run.standardOutput().rfind("Error loading shaders f2:\n", 0), 0u) << run.standardOutput();
}

}  // namespace

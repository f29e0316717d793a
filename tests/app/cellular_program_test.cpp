// The real `cellular` program run as a user runs it: started from its folder on a virtual display,
// driven with keys, its window read back, its output and exit code checked.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const title = "GPU cellular textures";
const char* const normalOutput = "Total points: 117\n";
// Generous: the suite may run on a loaded two-core machine, with sanitizers.
const double startTimeout = 60;
const double pictureTimeout = 60;

// What the tests need to know about a captured window.
struct Picture {
  int width = 0;
  int height = 0;
  double mean = 0;          // grey level 0..255
  double deviation = 0;
  double darkFraction = 0;  // pixels below grey 8: the feature points themselves in mode 1
  double greyFraction = 0;  // pixels with R = G = B
  double gradientRatio = 0; // mean vertical over mean horizontal difference of neighbours
  // Mean and deviation of each block of a 4 x 4 grid, to see that the picture fills the window.
  double blockMean[16] = {};
  double blockDeviation[16] = {};
};

Picture analyse(const Netpbm& image) {
  Picture p;
  p.width = image.width;
  p.height = image.height;
  if (image.width < 2 || image.height < 2)
    return p;
  double sum = 0, sumSq = 0, dark = 0, grey = 0, dx = 0, dy = 0;
  double blockSum[16] = {}, blockSumSq[16] = {}, blockCount[16] = {};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* px = image.pixel(x, y);
      const double v = px[0];
      sum += v;
      sumSq += v * v;
      dark += v < 8;
      grey += px[0] == px[1] && px[1] == px[2];
      if (x + 1 < image.width)
        dx += std::fabs(image.pixel(x + 1, y)[0] - v);
      if (y + 1 < image.height)
        dy += std::fabs(image.pixel(x, y + 1)[0] - v);
      const int block = (y * 4 / image.height) * 4 + x * 4 / image.width;
      blockSum[block] += v;
      blockSumSq[block] += v * v;
      blockCount[block] += 1;
    }
  }
  const double n = static_cast<double>(image.width) * image.height;
  p.mean = sum / n;
  p.deviation = std::sqrt(std::max(0.0, sumSq / n - p.mean * p.mean));
  p.darkFraction = dark / n;
  p.greyFraction = grey / n;
  dx /= static_cast<double>(image.width - 1) * image.height;
  dy /= static_cast<double>(image.height - 1) * image.width;
  p.gradientRatio = dx > 0 ? dy / dx : 0;
  for (int b = 0; b < 16; ++b) {
    p.blockMean[b] = blockSum[b] / blockCount[b];
    p.blockDeviation[b] = std::sqrt(std::max(0.0, blockSumSq[b] / blockCount[b] - p.blockMean[b] * p.blockMean[b]));
  }
  return p;
}

std::string describe(const Picture& p) {
  char text[200];
  std::snprintf(text, sizeof text, "%dx%d mean %.1f deviation %.1f dark %.4f grey %.3f gradient ratio %.3f", p.width,
                p.height, p.mean, p.deviation, p.darkFraction, p.greyFraction, p.gradientRatio);
  return text;
}

// Captures the window until the picture satisfies wanted (the program redraws continuously, so
// a new state shows within a few frames); the last picture is left in last.
bool waitForPicture(ProgramRun& run, const std::function<bool(const Picture&)>& wanted, Picture& last,
                    double timeoutSeconds = pictureTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  do {
    Netpbm image;
    if (!run.capture(image))
      return false;
    last = analyse(image);
    if (wanted(last))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline && run.isRunning());
  return false;
}

// A cellular pattern in grey: neither black nor uniform.
bool isCellular(const Picture& p) {
  return p.mean > 20 && p.deviation > 15 && p.greyFraction > 0.99;
}

// Mode 1 shows the nearest distance: black at every feature point.
bool showsNearest(const Picture& p) {
  return isCellular(p) && p.darkFraction > 0.004;
}

// Starts a normal run and waits for its window and the first picture of mode 1.
void startNormally(ProgramRun& run, Picture& first) {
  ASSERT_TRUE(run.started());
  ASSERT_FALSE(run.findWindow(startTimeout, title).empty()) << run.standardOutput() << run.standardError();
  ASSERT_TRUE(waitForPicture(run, showsNearest, first)) << describe(first);
}

TEST(CellularProgramTest, StartsWithOneLineAndShowsTheThreeResults) {
  ProgramRun run;
  Picture nearest;
  startNormally(run, nearest);
  EXPECT_EQ(run.windowTitle(), title);
  int width = 0, height = 0;
  ASSERT_TRUE(run.windowSize(width, height));
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  EXPECT_EQ(nearest.width, 512);
  EXPECT_EQ(nearest.height, 512);

  // The second- and third-nearest distances have no black points and are each brighter.
  Picture second, third, nearestAgain;
  ASSERT_TRUE(run.sendKey("2"));
  EXPECT_TRUE(waitForPicture(run, [&](const Picture& p) {
    return isCellular(p) && p.darkFraction < 0.001 && p.mean > nearest.mean + 10;
  }, second)) << "after 2: " << describe(second) << "; mode 1 was " << describe(nearest);
  ASSERT_TRUE(run.sendKey("3"));
  EXPECT_TRUE(waitForPicture(run, [&](const Picture& p) {
    return isCellular(p) && p.darkFraction < 0.001 && p.mean > second.mean + 8;
  }, third)) << "after 3: " << describe(third) << "; mode 2 was " << describe(second);
  ASSERT_TRUE(run.sendKey("1"));
  EXPECT_TRUE(waitForPicture(run, showsNearest, nearestAgain)) << "after 1: " << describe(nearestAgain);

  std::printf("mode 1: %s\nmode 2: %s\nmode 3: %s\nmode 1 again: %s\n", describe(nearest).c_str(),
              describe(second).c_str(), describe(third).c_str(), describe(nearestAgain).c_str());

  ASSERT_TRUE(run.sendKey("q"));
  const ExitStatus status = run.waitForExit(startTimeout);
  EXPECT_TRUE(status.exitedWith(0)) << status.describe();
  EXPECT_EQ(run.standardOutput(), normalOutput);
  EXPECT_EQ(run.standardError(), "");
}

// The whole 512 x 512 result is stretched over the window: the picture fills all of it, and its
// features are wider than tall by the window's aspect (a result drawn at the window's own size
// would keep them round).
TEST(CellularProgramTest, ResizedWindowShowsTheWholeResultStretched) {
  ProgramRun run;
  Picture square;
  startNormally(run, square);
  EXPECT_GT(square.gradientRatio, 0.8);
  EXPECT_LT(square.gradientRatio, 1.25);

  ASSERT_TRUE(run.resize(800, 600));
  Picture stretched;
  const bool filled = waitForPicture(run, [](const Picture& p) {
    if (p.width != 800 || p.height != 600 || !isCellular(p))
      return false;
    for (int b = 0; b < 16; ++b)
      if (p.blockMean[b] < 10 || p.blockDeviation[b] < 5)
        return false;
    return p.gradientRatio > 1.15 && p.gradientRatio < 1.6;
  }, stretched);
  EXPECT_TRUE(filled) << describe(stretched) << "; at 512 x 512: " << describe(square);
  std::printf("512 x 512: %s\nresized: %s\n", describe(square).c_str(), describe(stretched).c_str());

  ASSERT_TRUE(run.sendKey("Escape"));
  EXPECT_TRUE(run.waitForExit(startTimeout).exitedWith(0));
}

// Preloaded, it hides the names listed from the program's extension string (support/hide_extensions.c).
const char* const hideExtensions = HIDE_EXTENSIONS_LIBRARY;
const char* const floatTextures = "GL_ARB_texture_float GL_ATI_texture_float";

TEST(CellularProgramTest, WithoutFloatTexturesReportsBothTargetsAndKeepsRunning) {
  ProgramOptions options;
  options.environment = {{"LD_PRELOAD", hideExtensions}, {"CELLGL_HIDE_EXTENSIONS", floatTextures}};
  ProgramRun run(options);
  ASSERT_TRUE(run.started());
  ASSERT_FALSE(run.findWindow(startTimeout, title).empty());
  // The window exists before the checks run: wait for the points line that ends start-up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.standardOutput().find("Total points") == std::string::npos && run.isRunning() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(run.standardOutput(), std::string("Error with framebuffer1\nError with framebuffer2\n") + normalOutput);
  // Frames are drawn into the incomplete targets all the same; the program answers its keys.
  EXPECT_TRUE(run.isRunning());
  ASSERT_TRUE(run.sendKey("2"));
  ASSERT_TRUE(run.sendKey("q"));
  const ExitStatus status = run.waitForExit(startTimeout);
  EXPECT_TRUE(status.exitedWith(0)) << status.describe();
}

// A copy of the program and its shader files, changed by each case.
class ProgramFolder {
 public:
  ProgramFolder() {
    const std::string from = shellQuote(cellularFolder()) + "/";
    ok = runCommand("cp " + from + "cellular " + from + "*.vsh " + from + "*.fsh " + shellQuote(dir.path())) == 0;
  }
  bool isOk() const { return ok; }
  std::string path() const { return dir.path(); }
  std::string file(const std::string& name) const { return dir.file(name); }
  void write(const std::string& name, const std::string& text) const { dir.write(name, text); }
  bool remove(const std::string& name) const { return std::remove(dir.file(name).c_str()) == 0; }
  // A FIFO blocks whoever opens it for reading: a program that reads this file never ends.
  bool replaceWithFifo(const std::string& name) const {
    return remove(name) && runCommand("mkfifo " + shellQuote(dir.file(name))) == 0;
  }

 private:
  TempDir dir;
  bool ok = false;
};

struct StartFailure {
  const char* name;
  std::function<bool(const ProgramFolder&)> change;
  std::vector<std::pair<std::string, std::string>> environment;
  int exitCode;
  std::string exactOutput;             // when not empty, the whole standard output
  std::vector<std::string> outputStarts;  // else: these pieces in this order from the start...
  std::vector<std::string> outputHolds;   // ...and these anywhere after them
};

const char* const brokenShader = "void main()\n{\n    gl_FragColor = vec4(1.0) +;\n}\n";

TEST(CellularProgramTest, StartUpFailuresPrintTheirMessageAndExitCode) {
  const std::string shim = hideExtensions;
  // Float textures are hidden in the shader cases too: had the targets been made before the
  // failing load, "Error with framebuffer1" would show in the output.
  const std::vector<std::pair<std::string, std::string>> noFloat = {{"LD_PRELOAD", shim},
                                                                    {"CELLGL_HIDE_EXTENSIONS", floatTextures}};
  const StartFailure cases[] = {
      {"broken f2.fsh, f3.fsh never opened",
       [](const ProgramFolder& f) {
         f.write("f2.fsh", brokenShader);
         return f.replaceWithFifo("f3.fsh");
       },
       noFloat, 3, "",
       {"Error loading shaders f2:\n", "Loading vertex shader\n", "Loading fragment shader\n"},
       {"error", "\n"}},
      {"missing f1.vsh", [](const ProgramFolder& f) { return f.remove("f1.vsh"); }, noFloat, 3, "",
       {"Error loading shaders f1:\n", "Cannot open \"f1.vsh\"\n", "Loading fragment shader\n"}, {}},
      {"empty f1.fsh", [](const ProgramFolder& f) { f.write("f1.fsh", ""); return true; }, noFloat, 3, "",
       {"Error loading shaders f1:\n", "Error loading fragment shader\n", "Loading vertex shader\n"}, {}},
      {"broken f3.fsh", [](const ProgramFolder& f) { f.write("f3.fsh", brokenShader); return true; }, noFloat, 3,
       "", {"Error loading shaders f3:\n", "Loading vertex shader\n", "Loading fragment shader\n"}, {"error"}},
      {"driver without GL_ARB_shader_objects", nullptr,
       {{"LD_PRELOAD", shim}, {"CELLGL_HIDE_EXTENSIONS", "GL_ARB_shader_objects"}}, 1, "GLSL is not supported.\n",
       {}, {}},
      {"driver without GL_ARB_fragment_shader", nullptr,
       {{"LD_PRELOAD", shim}, {"CELLGL_HIDE_EXTENSIONS", "GL_ARB_fragment_shader"}}, 1, "GLSL is not supported.\n",
       {}, {}},
      {"driver without GL_EXT_framebuffer_object", nullptr,
       {{"LD_PRELOAD", shim}, {"CELLGL_HIDE_EXTENSIONS", "GL_EXT_framebuffer_object"}}, 1,
       "Framebuffers not supported.\n", {}, {}},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    ASSERT_TRUE(folder.isOk());
    if (c.change) {
      ASSERT_TRUE(c.change(folder));
    }
    ProgramOptions options;
    options.program = folder.file("cellular");
    options.workingDirectory = folder.path();
    options.environment = c.environment;
    ProgramRun run(options);
    ASSERT_TRUE(run.started());
    const ExitStatus status = run.waitForExit(startTimeout);
    EXPECT_TRUE(status.exitedWith(c.exitCode)) << status.describe() << "\n" << run.standardOutput();
    const std::string out = run.standardOutput();
    if (!c.exactOutput.empty()) {
      EXPECT_EQ(out, c.exactOutput);
    } else {
      size_t at = 0;
      for (const std::string& piece : c.outputStarts) {
        EXPECT_EQ(out.compare(at, piece.size(), piece), 0) << "expected \"" << piece << "\" at " << at << " in:\n" << out;
        at += piece.size();
      }
      for (const std::string& piece : c.outputHolds)
        EXPECT_NE(out.find(piece, at), std::string::npos) << "no \"" << piece << "\" in:\n" << out;
      EXPECT_EQ(out.find("Total points"), std::string::npos) << out;
      EXPECT_EQ(out.find("framebuffer"), std::string::npos) << out;
    }
    EXPECT_EQ(run.standardError(), "");
  }
}

}  // namespace

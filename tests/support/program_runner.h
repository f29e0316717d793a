#pragma once
// Runs a real program (by default the `cellular` binary from its own folder) on a virtual X
// display and drives it as a user would: find its window, read its title and size, press keys,
// resize the window, capture its pixels, wait for it to end and read what it printed.
//
// Every run happens on a private Xvfb server of the test process, not on the display the suite
// runs under: test programs run in parallel there, and another program's window lying over ours
// would change the captured pixels and take the keys.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/netpbm.h"
#include "tests/support/temp_dir.h"

// The built `cellular` binary and the folder that holds it and its shader files.
std::string cellularProgram();
std::string cellularFolder();

// A private Xvfb server, started by the constructor and stopped by the destructor.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(int width = 1280, int height = 1024);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool isOk() const { return !displayName.empty(); }
  // The DISPLAY value, such as ":5"; empty when the server did not start.
  const std::string& name() const { return displayName; }

  // One server shared by all runs of this test process, started on first use.
  static VirtualDisplay& shared();

 private:
  pid_t server = -1;
  std::string displayName;
};

struct ProgramOptions {
  std::string program = cellularProgram();
  std::vector<std::string> arguments;
  std::string workingDirectory = cellularFolder();
  // Added to (or replacing in) the test's own environment, e.g. {"CELLGL_HIDE_EXTENSIONS", "GL_ARB_shader_objects"}.
  std::vector<std::pair<std::string, std::string>> environment;
};

// How a run ended.
struct ExitStatus {
  enum Kind { NotStarted, Exited, Signalled, TimedOut };
  Kind kind = NotStarted;
  int code = 0;    // the exit code (Exited) or the signal number (Signalled)

  bool exitedWith(int expected) const { return kind == Exited && code == expected; }
  // For failure messages: "exit code 3", "killed by signal 11", "still running after the timeout".
  std::string describe() const;
};

class ProgramRun {
 public:
  // Starts the program at once; started() tells whether that worked.
  explicit ProgramRun(const ProgramOptions& options = ProgramOptions(),
                      const std::string& display = VirtualDisplay::shared().name());
  // Kills the program when it is still running.
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return child > 0; }
  const std::string& display() const { return displayName; }
  bool isRunning();

  // Waits until the program shows a window whose title matches the regular expression (any
  // title when empty) and moves it to the screen's top-left corner, so all of it can be captured.
  // Returns the window id, empty when none appeared in time or the program ended first.
  std::string findWindow(double timeoutSeconds = 20, const std::string& title = "");
  // The window found by findWindow.
  const std::string& window() const { return windowId; }

  std::string windowTitle();
  // False when the window is gone.
  bool windowSize(int& width, int& height);
  // Presses and releases keys given by X key names ("q", "Q", "Escape", "2"), one after the
  // other, through the XTEST extension after giving the window the input focus.
  bool sendKeys(const std::vector<std::string>& keys);
  bool sendKey(const std::string& key) { return sendKeys({key}); }
  // Resizes the window and waits until the server reports the new size.
  bool resize(int width, int height);
  // Captures the window's pixels as the X server holds them: RGB, rows from the top down.
  bool capture(Netpbm& image);

  // Waits for the program to end; after the timeout it is killed and TimedOut returned.
  ExitStatus waitForExit(double timeoutSeconds = 20);

  // What the program wrote so far.
  std::string standardOutput() const;
  std::string standardError() const;

 private:
  // Runs a tool (xdotool, import) on this run's display and returns its standard output.
  bool runTool(const std::vector<std::string>& command, std::string* output = nullptr,
               double timeoutSeconds = 20);

  std::string displayName;
  TempDir outputFolder;
  pid_t child = -1;
  ExitStatus status;
  std::string windowId;
};

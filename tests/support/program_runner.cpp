/*
 * Starts an X server and a program under test as child processes, then acts on the program's
 * window through short-lived tools that answer over a pipe. The server's display number goes into
 * the program's DISPLAY and that of the tools. findWindow has to succeed first: it stores the
 * window id without which the title, size, key, resize and capture calls fail at once. isRunning
 * reaps the program and records how it ended in status; waitForExit and the destructor go through
 * it, so a finished process is not waited for or killed again.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The process environment with the given variables set, as "NAME=value" strings.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // An entry without '=' counts as a name in full, since find then gives npos.
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& variable : variables)
      replaced = replaced || variable.first == name;
    if (!replaced)
      result.push_back(text);
  }
  // A later setting of a name replaces an earlier one.
  for (size_t i = 0; i < variables.size(); ++i) {
    bool setLater = false;
    for (size_t j = i + 1; j < variables.size(); ++j)
      setLater = setLater || variables[j].first == variables[i].first;
    if (!setLater)
      result.push_back(variables[i].first + "=" + variables[i].second);
  }
  return result;
}

// Builds the null-terminated array that the exec calls expect. The pointers lead into the strings
// themselves, so the vector passed in must stay alive and unchanged until the exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings)
    result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

#ifdef CELLGL_KEEP_MODULES
// The value a list of variables gives name, or the process's own; null when neither has it.
const char* valueOf(const std::vector<std::pair<std::string, std::string>>& variables, const char* name) {
  // Searched from the back, so that the last setting of a name wins, as it does in
  // environmentWith.
  for (auto it = variables.rbegin(); it != variables.rend(); ++it)
    if (it->first == name)
      return it->second.c_str();
  return std::getenv(name);
}
#endif

// In the sanitizer build, programs keep their GL driver loaded until LeakSanitizer has looked
// (tests/support/keep_modules.c) and use the suppressions for the system's GL, X and GLUT
// libraries, quietly, so that their standard error holds only what they print themselves.
void addSanitizerSettings(std::vector<std::pair<std::string, std::string>>& variables) {
#ifdef CELLGL_KEEP_MODULES
  const char* preload = valueOf(variables, "LD_PRELOAD");
  std::string modules = CELLGL_KEEP_MODULES;
  if (preload == nullptr || *preload == '\0')
    variables.emplace_back("LD_PRELOAD", modules);
  else if (std::string(preload).find(modules) == std::string::npos)
    variables.emplace_back("LD_PRELOAD", modules + ":" + preload);
  // Looked up only after the LD_PRELOAD entry is in: adding to the vector can move its strings and
  // leave an earlier pointer dangling.
  const char* lsan = valueOf(variables, "LSAN_OPTIONS");
  std::string options = lsan != nullptr && *lsan ? std::string(lsan) + ":" : std::string();
  if (options.find("suppressions=") == std::string::npos)
    options += "suppressions=" CELLGL_LSAN_SUPPRESSIONS ":";
  // Added last, so it replaces the value it was built from. With "verbosity=1" set, the result is
  // "verbosity=1:suppressions=", the file, then ":print_suppressions=0"; a suppressions setting
  // already there is kept instead of ours.
  variables.emplace_back("LSAN_OPTIONS", options + "print_suppressions=0");
#else
  (void)variables;
#endif
}

ExitStatus statusFromWait(int waitStatus) {
  ExitStatus status;
  if (WIFEXITED(waitStatus)) {
    status.kind = ExitStatus::Exited;
    status.code = WEXITSTATUS(waitStatus);
  } else {
    status.kind = ExitStatus::Signalled;
    status.code = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
  }
  return status;
}

// The wait after the kill removes the zombie and is repeated when a signal interrupts it. The pid
// must belong to a child not yet reaped, as a reaped number may be given to another process.
void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int ignored;
  while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
}

std::string readText(const std::string& path) {
  std::vector<unsigned char> bytes = readWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string cellularProgram() {
  return CELLULAR_PROGRAM;
}

std::string cellularFolder() {
  return CELLULAR_FOLDER;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
  // The server picks a free display itself and writes its number to this pipe, whose write end it
  // inherits through the exec.
  int ready[2];
  if (pipe(ready) != 0)
    return;
  // -noreset: a server resets when its last client leaves, and a program connecting during the
  // reset fails to open the display; between runs this server often has no client at all.
  std::vector<std::string> command = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                      std::to_string(width) + "x" + std::to_string(height) + "x24",
                                      "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv = pointers(command);
  server = fork();
  if (server == 0) {
    // The server goes with the test process, even when that one crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // _exit rather than exit: the forked copy must not run the test's exit handlers or flush its
    // buffered output a second time.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a server that dies early gives end of file
  // below instead of a wait for the whole deadline.
  close(ready[1]);
  if (server < 0) {
    close(ready[0]);
    return;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  Clock::time_point deadline = deadlineAfter(20);
  while (Clock::now() < deadline) {
    // Waits in steps of 100 ms, so the deadline is checked even while the server stays silent.
    pollfd poller = {ready[0], POLLIN, 0};
    if (poll(&poller, 1, 100) <= 0)
      continue;
    char c;
    if (read(ready[0], &c, 1) != 1)
      break;
    if (c == '\n')
      break;
    number += c;
  }
  close(ready[0]);
  // No digit arrived, by failure or timeout. Resetting server to -1 keeps the destructor from
  // signalling a pid that is already reaped.
  if (number.empty()) {
    killAndReap(server);
    server = -1;
    return;
  }
  displayName = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (server > 0) {
    kill(server, SIGTERM);
    int ignored;
    waitpid(server, &ignored, 0);
  }
}

VirtualDisplay& VirtualDisplay::shared() {
  // Built on the first call and destroyed at normal process exit, which stops the server.
  static VirtualDisplay display;
  return display;
}

std::string ExitStatus::describe() const {
  switch (kind) {
    case NotStarted:
      return "not started";
    case Exited:
      return "exit code " + std::to_string(code);
    case Signalled:
      return "killed by signal " + std::to_string(code) + " (" + strsignal(code) + ")";
    case TimedOut:
      return "still running after the timeout (killed)";
  }
  return "unknown";
}

// Strings and pointer arrays are prepared before the fork, so the child has little left to do but
// system calls. What fails in the child, such as a missing program or working directory, shows up
// as exit code 127, not through started(). With an empty display name nothing is started.
ProgramRun::ProgramRun(const ProgramOptions& options, const std::string& display) : displayName(display) {
  if (displayName.empty())
    return;
  // DISPLAY comes first so that the caller's own variables, being later, can replace it.
  std::vector<std::pair<std::string, std::string>> variables = {{"DISPLAY", displayName}};
  variables.insert(variables.end(), options.environment.begin(), options.environment.end());
  addSanitizerSettings(variables);
  std::vector<std::string> environment = environmentWith(variables);
  std::vector<char*> envp = pointers(environment);
  std::vector<std::string> command = {options.program};
  command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv = pointers(command);
  std::string outPath = outputFolder.file("stdout");
  std::string errPath = outputFolder.file("stderr");

  child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Opened before chdir, so a relative output path still refers to the test's folder.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(options.workingDirectory.c_str()) != 0)
      _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // execve does not search PATH, and a relative program path is resolved from the new working
    // directory.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (child < 0)
    child = -1;
}

ProgramRun::~ProgramRun() {
  if (started() && isRunning())
    killAndReap(child);
}

// Asks without blocking. The first call after the program ends also reaps it and stores the
// status; later calls see that status and return before another waitpid. Should waitpid itself
// fail, the run counts as Signalled with code 0.
bool ProgramRun::isRunning() {
  if (!started() || status.kind != ExitStatus::NotStarted)
    return false;
  int waitStatus;
  pid_t result = waitpid(child, &waitStatus, WNOHANG);
  if (result == 0)
    return true;
  if (result == child)
    status = statusFromWait(waitStatus);
  else
    status.kind = ExitStatus::Signalled;
  return false;
}

ExitStatus ProgramRun::waitForExit(double timeoutSeconds) {
  Clock::time_point deadline = deadlineAfter(timeoutSeconds);
  // The program is checked before the clock, so one that has already ended reports its real status
  // even with a timeout of 0. A run that never started returns NotStarted at once.
  while (isRunning()) {
    if (Clock::now() >= deadline) {
      killAndReap(child);
      status.kind = ExitStatus::TimedOut;
      status.code = 0;
      break;
    }
    pause(10);
  }
  return status;
}

std::string ProgramRun::standardOutput() const {
  return readText(outputFolder.file("stdout"));
}

std::string ProgramRun::standardError() const {
  return readText(outputFolder.file("stderr"));
}

bool ProgramRun::runTool(const std::vector<std::string>& command, std::string* output, double timeoutSeconds) {
  // The timeout command limits the tool's time, so the read loop below needs no deadline: it sends
  // SIGTERM after, say, "5.000000" seconds and SIGKILL 2 seconds later.
  std::vector<std::string> full = {"timeout", "-k", "2", std::to_string(timeoutSeconds)};
  full.insert(full.end(), command.begin(), command.end());
  std::vector<char*> argv = pointers(full);
  std::vector<std::string> environment = environmentWith({{"DISPLAY", displayName}});
  std::vector<char*> envp = pointers(environment);
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    return false;
  pid_t tool = fork();
  if (tool == 0) {
    close(pipeFds[0]);
    int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held this end open, the read loop would never see end of file.
  close(pipeFds[1]);
  if (tool < 0) {
    close(pipeFds[0]);
    return false;
  }
  std::string text;
  char buffer[65536];
  // The pipe is drained before the wait; a tool with more output than the pipe holds would
  // otherwise block in write while we wait for it to exit.
  for (;;) {
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(pipeFds[0]);
  int waitStatus = 0;
  while (waitpid(tool, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr)
    *output = text;
  // A timeout counts as failure too, because the timeout command then exits with a code other than
  // 0. The output has been handed over in either case.
  return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string ProgramRun::findWindow(double timeoutSeconds, const std::string& title) {
  Clock::time_point deadline = deadlineAfter(timeoutSeconds);
  while (isRunning() && Clock::now() < deadline) {
    std::string found;
    // The pattern "." matches a title of at least one character.
    if (runTool({"xdotool", "search", "--onlyvisible", "--name", title.empty() ? "." : title}, &found, 5) &&
        !found.empty()) {
      // xdotool prints one id per line; the first is taken when several windows match.
      windowId = found.substr(0, found.find('\n'));
      // Without a window manager the window opens at (-1, -1), one pixel off the screen.
      runTool({"xdotool", "windowmove", "--sync", windowId, "0", "0"}, nullptr, 5);
      return windowId;
    }
    pause(50);
  }
  return "";
}

std::string ProgramRun::windowTitle() {
  std::string title;
  if (windowId.empty() || !runTool({"xdotool", "getwindowname", windowId}, &title, 5))
    return "";
  // Removes just the line end that xdotool adds, so blanks in the title survive.
  if (!title.empty() && title.back() == '\n')
    title.pop_back();
  return title;
}

bool ProgramRun::windowSize(int& width, int& height) {
  std::string text;
  if (windowId.empty() || !runTool({"xdotool", "getwindowgeometry", "--shell", windowId}, &text, 5))
    return false;
  // Lines WINDOW=, X=, Y=, WIDTH=, HEIGHT=, SCREEN=.
  width = height = -1;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("WIDTH=", 0) == 0)
      width = std::atoi(line.c_str() + 6);
    else if (line.rfind("HEIGHT=", 0) == 0)
      height = std::atoi(line.c_str() + 7);
  }
  return width >= 0 && height >= 0;
}

bool ProgramRun::sendKeys(const std::vector<std::string>& keys) {
  if (windowId.empty() || !runTool({"xdotool", "windowfocus", "--sync", windowId}, nullptr, 5))
    return false;
  // The key command names no window, so the keys go to whichever has the focus; that is why a
  // failed focus change above ends the call.
  std::vector<std::string> command = {"xdotool", "key", "--delay", "20"};
  command.insert(command.end(), keys.begin(), keys.end());
  return runTool(command, nullptr, 10);
}

bool ProgramRun::resize(int width, int height) {
  return !windowId.empty() &&
         runTool({"xdotool", "windowsize", "--sync", windowId, std::to_string(width), std::to_string(height)},
                 nullptr, 10);
}

bool ProgramRun::capture(Netpbm& image) {
  std::string bytes;
  // The picture comes through the tool's standard output. A grey one (P5) parses but is refused,
  // as callers are promised RGB.
  return !windowId.empty() && runTool({"/usr/bin/import", "-window", windowId, "-depth", "8", "ppm:-"}, &bytes, 20) &&
         parseNetpbm(bytes, image) && image.channels == 3;
}

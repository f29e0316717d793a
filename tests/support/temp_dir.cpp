/*
 * Gives tests a scratch folder that is deleted with its object, and helpers for files, pipes and
 * shell commands. Paths handed out are plain strings under that folder, so they must not be used
 * after the TempDir is gone. Failure to create the folder or a pipe throws, while the read and
 * command helpers report through their results.
 */
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "cellgl-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  root = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(root, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return root + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  std::string path = file(name);
  // Lets name contain folders: "a/b.txt" creates "a" first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  return write(name, std::vector<unsigned char>(text.begin(), text.end()));
}

std::string TempDir::fifo(const std::string& name) const {
  std::string path = file(name);
  if (mkfifo(path.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo failed");
  return path;
}

bool finishesWithoutAPipeWriter(const std::string& fifo, const std::function<void()>& work) {
  // Runs on its own thread, so a blocked open cannot hang the test.
  std::future<void> done = std::async(std::launch::async, work);
  if (done.wait_for(std::chrono::seconds(3)) == std::future_status::ready)
    return true;
  // A reader blocked in open() wakes when a writer arrives, and sees end of file once it leaves.
  int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // Opening without blocking fails when no reader has the pipe open, hence the check.
  if (writer >= 0)
    ::close(writer);
  done.wait();
  return false;
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int runCommand(const std::string& command) {
  int status = std::system(command.c_str());
  // A shell ended by a signal also gives -1, which no exit code (0 to 255) can equal.
  if (status == -1 || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

#pragma once
// Private temporary folders and small file helpers for tests.

#include <functional>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return root; }
  // root + "/" + name
  std::string file(const std::string& name) const;
  // Writes bytes to root/name (creating folders on the way) and returns the full path.
  std::string write(const std::string& name, const std::vector<unsigned char>& bytes) const;
  std::string write(const std::string& name, const std::string& text) const;
  // Makes the named pipe root/name and returns its full path.
  std::string fifo(const std::string& name) const;

 private:
  std::string root;
};

std::vector<unsigned char> readWholeFile(const std::string& path);
// Runs a shell command; returns its exit status (-1 when it could not run).
int runCommand(const std::string& command);
// Single-quotes text for the shell.
std::string shellQuote(const std::string& text);
// Runs work, which may open the named pipe at fifo for reading, on a thread of its own: true
// when it returns within a few seconds although no writer ever opens the pipe. Otherwise the
// pipe's writing end is opened to let work return, and the answer is false.
bool finishesWithoutAPipeWriter(const std::string& fifo, const std::function<void()>& work);

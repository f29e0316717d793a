#pragma once
// Private temporary folders and small file helpers for tests.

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

 private:
  std::string root;
};

std::vector<unsigned char> readWholeFile(const std::string& path);
// Runs a shell command; returns its exit status (-1 when it could not run).
int runCommand(const std::string& command);
// Single-quotes text for the shell.
std::string shellQuote(const std::string& text);

#pragma once
// Replacing a file whole: the new contents go to a temporary file in the same folder, which is
// renamed over the name only when every byte is written, so a reader of the name sees the old file
// or the new one and never part of one. A symlink at the name is replaced, not followed. Not
// installed.

#include <cstddef>
#include <string>
#include <vector>

#include "cellgl/export.h"

namespace cellgl {

class CELLGL_INTERNAL FileReplacement {
 public:
  // Creates the temporary file (0644 before the umask; an existing regular file's mode is kept).
  explicit FileReplacement(const char* fileName);
  // Removes the temporary file unless commit succeeded.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False, with the io reason set, once anything has failed.
  bool isOk() const { return fd >= 0; }
  bool write(const void* data, size_t size);
  // Flushes, syncs and closes the temporary file and renames it over the name.
  bool commit();

 private:
  bool fail(const char* step);
  bool flush();

  std::string name;       // as given, for the reason
  std::string target;     // the native path
  std::string temporary;  // the native path of the temporary file
  std::vector<unsigned char> buffer;
  int fd = -1;
};

}  // namespace cellgl

#pragma once
// Finding files by name: on disk first, then in the registered sources in registration order.

#include <string>

#include "cellgl/export.h"
#include "cellgl/resource/memory_file.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// A place files can be read from by name: a folder or an archive.
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual bool isOk() const { return false; }
  // The named file as a new memory file owned by the caller, or null when this source lacks it.
  virtual MemoryFile* getFile(const std::string& name) = 0;
};

class FolderSource : public FileSource {
 public:
  explicit FolderSource(const std::string& path) : folder(path) {}
  bool isOk() const override { return true; }
  MemoryFile* getFile(const std::string& name) override;

 private:
  std::string folder;
};

// The named file from disk or the first source that holds it; null when none does.
// Registers the built-in image readers first, so that every lookup sees them.
MemoryFile* openFile(const char* name);

// Takes ownership of source; a source that is not OK is deleted and false returned.
bool registerSource(FileSource* source);
bool addFolderSource(const char* path);

std::string buildPath(const std::string& dir, const std::string& name);
std::string getDirName(const std::string& path);
std::string getFileName(const std::string& path);
std::string getBaseName(const std::string& path);

// True when the path names anything on disk, a directory included.
bool fileExists(const char* path);

}  // namespace cellgl
CELLGL_PUBLIC_END

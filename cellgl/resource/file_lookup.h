#pragma once
// Finding files by name: on disk first, then in the registered sources in registration order.
// Every function here may be called from any number of threads at once; sources registered
// while a lookup runs are seen by the lookups that start after the registration returns.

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
  // The named file as a new memory file owned by the caller, or null. A source that lacks the
  // name records no reason; one that holds it but cannot deliver it records why (lastError()).
  // Called from any number of threads at once.
  virtual MemoryFile* getFile(const std::string& name) = 0;
};

// Serves the regular files inside one folder: a name that climbs out with "..", or an absolute
// one, is not served.
class FolderSource : public FileSource {
 public:
  explicit FolderSource(const std::string& path) : folder(path) {}
  bool isOk() const override { return true; }
  MemoryFile* getFile(const std::string& name) override;

 private:
  std::string folder;
};

// The named file from disk or the first source that delivers it; null when none does, with
// lastError() invalidArgument (a null name), notFound (nowhere), notRegularFile (on disk only as a directory, FIFO, device or
// unreadable file) or the reason of a source that holds the name but could not deliver it.
// A disk entry that is not a readable regular file does not hide the sources' members.
// Registers the built-in image readers first, so that every lookup sees them.
MemoryFile* openFile(const char* name);

// Takes ownership of source; a source that is not OK is deleted and false returned.
bool registerSource(FileSource* source);
// Registers the folder; false, with nothing registered, when the path names nothing (notFound)
// or something other than a folder (unsupported).
bool addFolderSource(const char* path);

std::string buildPath(const std::string& dir, const std::string& name);
std::string getDirName(const std::string& path);
std::string getFileName(const std::string& path);
std::string getBaseName(const std::string& path);

// True when the path names anything on disk, a directory included.
bool fileExists(const char* path);

}  // namespace cellgl
CELLGL_PUBLIC_END

#include "cellgl/resource/file_lookup.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/resource/file_reads.h"
#include "cellgl/resource/first_lookup_hook.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

// Sources live until the process ends: the list only grows, and a lookup walks a copy of it
// taken under the lock, so registration never waits for a slow extraction.
std::vector<FileSource*>& sources() {
  static auto* list = new std::vector<FileSource*>;
  return *list;
}

std::atomic<FirstLookupHook> firstLookupHook{nullptr};

std::shared_mutex& sourcesLock() {
  static auto* lock = new std::shared_mutex;
  return *lock;
}

std::vector<FileSource*> sourcesNow() {
  std::shared_lock<std::shared_mutex> hold(sourcesLock());
  return sources();
}

size_t lastSeparator(const std::string& path) {
  return path.find_last_of("/:\\");
}

// A relative name that stays inside its folder: no root, no drive, no ".." below the start.
bool staysInside(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
    return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = name.size();
    std::string step = name.substr(start, end - start);
    if (step == "..") {
      if (--depth < 0)
        return false;
    } else if (!step.empty() && step != ".") {
      depth++;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

void setFirstLookupHook(FirstLookupHook hook) {
  firstLookupHook.store(hook);
}

MemoryFile* openFile(const char* name) {
  static std::once_flag firstLookup;
  std::call_once(firstLookup, [] {
    if (FirstLookupHook hook = firstLookupHook.load())
      hook();
  });
  if (name == nullptr) {
    setError(Error::invalidArgument, "no file name");
    return nullptr;
  }
  // A disk entry or a source may fail on the way to a source that delivers: the lookup then
  // succeeds, and leaves the reason as it found it.
  const SavedError found;
  // The disk first, as the name is given; anything there but a regular file, or a file that
  // cannot be read, leaves the name to the sources.
  bool onDisk = false;
  struct stat info;
  if (::stat(nativePath(name).c_str(), &info) == 0) {
    std::unique_ptr<MemoryFile> file(new MemoryFile(name));
    if (file->isOk()) {
      found.restore();
      return file.release();
    }
    onDisk = true;
  }
  std::string key = name;
  unsigned long before = errorSerial();
  for (FileSource* source : sourcesNow()) {
    if (MemoryFile* file = source->getFile(key)) {
      found.restore();
      return file;
    }
  }
  // A source that holds the name but cannot deliver it has said why; so has a disk file that
  // is regular but failed to read.
  if (errorSerial() != before || (onDisk && lastError() != Error::notRegularFile))
    return nullptr;
  if (onDisk)
    setError(Error::notRegularFile, "%s: not a regular file on disk, and in no source", escapeName(name).c_str());
  else
    setError(Error::notFound, "%s: not found on disk or in any source", escapeName(name).c_str());
  return nullptr;
}

bool registerSource(FileSource* source) {
  if (source == nullptr)
    return setError(Error::invalidArgument, "no source to register");
  if (!source->isOk()) {
    delete source;
    return false;
  }
  std::unique_lock<std::shared_mutex> hold(sourcesLock());
  sources().push_back(source);
  return true;
}

bool addFolderSource(const char* path) {
  if (path == nullptr)
    return setError(Error::invalidArgument, "no folder name");
  struct stat info;
  if (::stat(nativePath(path).c_str(), &info) != 0)
    return setError(Error::notFound, "%s: no such folder", escapeName(path).c_str());
  if (!S_ISDIR(info.st_mode))
    return setError(Error::unsupported, "%s: not a folder", escapeName(path).c_str());
  return registerSource(new FolderSource(path));
}

MemoryFile* FolderSource::getFile(const std::string& name) {
  if (!staysInside(name))
    return nullptr;
  std::string full = buildPath(folder, name);
  long long size = 0;
  FileKind kind = FileKind::missing;
  int fd = openRegularFile(nativePath(full), &size, &kind);
  if (fd < 0)
    return nullptr;
  ::close(fd);
  unsigned long before = errorSerial();
  std::unique_ptr<MemoryFile> file(new MemoryFile(full.c_str()));
  if (file->isOk())
    return file.release();
  // The folder holds the name but the read failed: say so rather than leave it unexplained.
  if (errorSerial() == before)
    setError(Error::io, "%s: unreadable", escapeName(full.c_str()).c_str());
  return nullptr;
}

std::string buildPath(const std::string& dir, const std::string& name) {
  if (dir.empty())
    return name;
  std::string result = dir;
  char last = result.back();
  if (last != '\\' && last != '/' && last != ':')
    result += '\\';
  result += name;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::string getDirName(const std::string& path) {
  size_t at = lastSeparator(path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string getFileName(const std::string& path) {
  size_t at = lastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string getBaseName(const std::string& path) {
  std::string file = getFileName(path);
  return file.substr(0, file.find('.'));
}

bool fileExists(const char* path) {
  if (path == nullptr)
    return false;
  struct stat info;
  return ::stat(nativePath(path).c_str(), &info) == 0;
}

}  // namespace cellgl

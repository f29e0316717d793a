#include "cellgl/resource/file_lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "cellgl/resource/first_lookup_hook.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

// Sources live until the process ends; the list is never shrunk nor destroyed.
std::vector<FileSource*>& sources() {
  static auto* list = new std::vector<FileSource*>;
  return *list;
}

std::atomic<FirstLookupHook> firstLookupHook{nullptr};

size_t lastSeparator(const std::string& path) {
  return path.find_last_of("/:\\");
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
  if (name == nullptr)
    return nullptr;
  if (fileExists(name))
    return new MemoryFile(name);
  std::string key = name;
  for (FileSource* source : sources())
    if (MemoryFile* file = source->getFile(key))
      return file;
  return nullptr;
}

bool registerSource(FileSource* source) {
  if (source == nullptr)
    return false;
  if (!source->isOk()) {
    delete source;
    return false;
  }
  sources().push_back(source);
  return true;
}

bool addFolderSource(const char* path) {
  return registerSource(new FolderSource(path != nullptr ? path : ""));
}

MemoryFile* FolderSource::getFile(const std::string& name) {
  std::string full = buildPath(folder, name);
  if (!fileExists(full.c_str()))
    return nullptr;
  return new MemoryFile(full.c_str());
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

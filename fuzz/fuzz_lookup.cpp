// Fuzzes the lookup: each input is a name, a zero byte, then an archive. The archive is written
// to a file and read as a ZIP and as a RAR source; the name is asked of both, of a folder source
// and of openFile, which sees a folder source registered at start-up. A folder source must never
// serve the file placed next to its folder, no lookup may return a file that is not OK, and a
// lookup that fails must say why.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cellgl/error.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/rar_source.h"
#include "cellgl/resource/zip_source.h"
#include "fuzz/input_file.h"

using namespace cellgl;

namespace {

const char outsideText[] = "outside the folder";
std::string inside;

void writeText(const std::string& path, const char* text) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fputs(text, out) < 0)
    std::abort();
  std::fclose(out);
}

// root/outside.txt beside root/in, which holds a.txt, sub/b.txt, a folder and a named pipe.
void makeTree() {
  std::string pattern = "/tmp/cellgl-fuzz-lookup-tree-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr)
    std::abort();
  static std::string root = pattern;
  inside = root + "/in";
  writeText(root + "/outside.txt", outsideText);
  if (::mkdir(inside.c_str(), 0700) != 0 || ::mkdir((inside + "/sub").c_str(), 0700) != 0 ||
      ::mkdir((inside + "/dir.txt").c_str(), 0700) != 0 || ::mkfifo((inside + "/pipe").c_str(), 0600) != 0)
    std::abort();
  writeText(inside + "/a.txt", "inside a");
  writeText(inside + "/sub/b.txt", "inside b");
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  });
}

bool isOutside(const MemoryFile& file) {
  return file.getLength() == static_cast<int>(sizeof outsideText - 1) &&
         std::memcmp(file.getPtr(0), outsideText, sizeof outsideText - 1) == 0;
}

// Checks one answer to a lookup; ends the process on a broken promise.
void check(MemoryFile* answer, bool fromFolder) {
  std::unique_ptr<MemoryFile> file(answer);
  if (file == nullptr)
    return;
  if (!file->isOk() || file->getLength() < 0 || (fromFolder && isOutside(*file)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InputFile::create("lookup", "archive");
  makeTree();
  if (!addFolderSource(inside.c_str()))
    std::abort();
  // Every ZIP source prints its "Added zip source" line; a handler takes them.
  setMessageHandler([](MessageKind, const char*) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t nameLength = zero != nullptr ? static_cast<size_t>(zero - data) : size;
  std::string name(reinterpret_cast<const char*>(data), nameLength);
  size_t archiveStart = zero != nullptr ? nameLength + 1 : size;
  const std::string& archive = fuzzing::InputFile::write(data + archiveStart, size - archiveStart);

  // The sources are used directly rather than registered, so they do not pile up per input.
  ZipSource zip(archive);
  if (zip.isOk())
    check(zip.getFile(name), false);
  RarSource rar(archive);
  if (rar.isOk())
    check(rar.getFile(name), false);
  check(FolderSource(inside).getFile(name), true);

  MemoryFile* found = openFile(name.c_str());
  if (found == nullptr && (lastError() == Error::none || lastErrorMessage()[0] == '\0'))
    std::abort();
  // Through openFile a name may be read from disk as given, outside.txt included.
  check(found, false);
  return 0;
}

// Fuzzes the RAR source and layer: each input is written to a file in a private temporary
// folder, read as an archive, and every member it lists is extracted.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "resource/rar_archive.h"
#include "resource/rar_source.h"

namespace {

std::string archivePath;
std::string folder;

void removeFolder() {
  ::unlink(archivePath.c_str());
  ::rmdir(folder.c_str());
}

}  // namespace

// libarchive asks for impossible buffer sizes on some hostile headers and copes with the null
// that malloc then returns; the sanitizer's allocator must return that null too, not abort.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/cellgl-fuzz-rar-XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    std::abort();
  folder = pattern;
  archivePath = folder + "/input.rar";
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(archivePath.c_str(), "wb");
  if (out == nullptr)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size)
    std::abort();
  std::fclose(out);
  // The source is used directly rather than registered, so sources do not pile up per input.
  RarSource source(archivePath);
  if (!source.isOk())
    return 0;
  RarMember* list = nullptr;
  rarListArchive(archivePath.c_str(), &list);
  for (RarMember* member = list; member != nullptr; member = member->next) {
    std::unique_ptr<MemoryFile> file(source.getFile(member->name));
    if (file != nullptr && !file->isOk())
      std::abort();
  }
  rarFreeList(list);
  return 0;
}

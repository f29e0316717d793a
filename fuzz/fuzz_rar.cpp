// Fuzzes the RAR source and layer: each input is written to a file in a private temporary
// folder, read as an archive, and every member it lists is extracted.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/input_file.h"
#include "cellgl/resource/rar_archive.h"
#include "cellgl/resource/rar_source.h"

using namespace cellgl;

// libarchive asks for impossible buffer sizes on some hostile headers and copes with the null
// that malloc then returns; the sanitizer's allocator must return that null too, not abort.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InputFile::create("rar", "rar");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& archivePath = fuzzing::InputFile::write(data, size);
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

// Fuzzes the ZIP source: each input is written to a file in a private temporary folder, read
// as an archive, and every member its directory lists is asked for.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "resource/zip_source.h"

namespace {

std::string archivePath;
std::string folder;

void removeFolder() {
  ::unlink(archivePath.c_str());
  ::rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/cellgl-fuzz-zip-XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    std::abort();
  folder = pattern;
  archivePath = folder + "/input.zip";
  std::atexit(removeFolder);
  // Every source prints its "Added zip source" line; the fuzzer's own output is on stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    std::abort();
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
  ZipSource source(archivePath);
  if (!source.isOk())
    return 0;
  for (const std::string& name : source.getNames()) {
    std::unique_ptr<MemoryFile> file(source.getFile(name));
    if (file != nullptr && (!file->isOk() || file->getLength() < 0))
      std::abort();
  }
  return 0;
}

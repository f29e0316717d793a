// Fuzzes the ZIP source: each input is written to a file in a private temporary folder, read
// as an archive, and every member its directory lists is asked for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/input_file.h"
#include "cellgl/resource/zip_source.h"

using namespace cellgl;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InputFile::create("zip", "zip");
  // Every source prints its "Added zip source" line; the fuzzer's own output is on stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& archivePath = fuzzing::InputFile::write(data, size);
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

// libFuzzer target: the BMP reader on a memory file holding the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "resource/memory_file.h"
#include "texture/readers/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > (1u << 24))
    return 0;
  void* buffer = std::malloc(size + 1);
  if (buffer == nullptr)
    return 0;
  std::memcpy(buffer, bytes, size);
  MemoryFile file(buffer, static_cast<int>(size));
  BmpReader reader;
  delete reader.load(&file);
  return 0;
}

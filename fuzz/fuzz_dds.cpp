// Any bytes through DdsReader::load: a refusal or an image whose whole block is readable.
#include "fuzz/image_checks.h"
#include "texture/readers/dds_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > (1u << 24))
    return 0;
  MemoryFile* file = fuzzing::fileOf(bytes, size);
  DdsReader reader;
  TextureImage* image = reader.load(file);
  fuzzing::touchImage(image);
  delete image;
  delete file;
  return 0;
}

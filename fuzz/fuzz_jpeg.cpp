// Any bytes through JpegReader::load: a refusal or an image whose whole block is readable.
#include "fuzz/image_checks.h"
#include "texture/readers/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > (1u << 24))
    return 0;
  MemoryFile* file = fuzzing::fileOf(bytes, size);
  JpegReader reader;
  TextureImage* image = reader.load(file);
  fuzzing::touchImage(image);
  delete image;
  delete file;
  return 0;
}

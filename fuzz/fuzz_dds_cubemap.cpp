// Any bytes through DdsReader::loadCubemap: false with the faces untouched, or six entries that
// are null or images whose whole block is readable.
#include <cstdlib>

#include "fuzz/image_checks.h"
#include "cellgl/image/readers/dds_reader.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fuzzing::withFile(bytes, size, [](MemoryFile* file) {
    DdsReader reader;
    TextureImage* sentinel = reinterpret_cast<TextureImage*>(&reader);
    TextureImage* faces[6] = {sentinel, sentinel, sentinel, sentinel, sentinel, sentinel};
    if (reader.loadCubemap(file, faces)) {
      for (TextureImage* face : faces) {
        if (face == sentinel)
          std::abort();
        fuzzing::touchImage(face);
        delete face;
      }
    } else {
      for (TextureImage* face : faces) {
        if (face != sentinel)
          std::abort();
      }
    }
  });
}

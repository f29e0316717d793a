// Any bytes through TgaReader::load: a refusal or an image whose whole block is readable.
#include "fuzz/image_checks.h"
#include "cellgl/image/readers/tga_reader.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fuzzing::loadAndTouch<TgaReader>(bytes, size);
}

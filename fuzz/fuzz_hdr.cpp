// Any bytes through HdrReader::load: a refusal or an image whose whole block is readable.
#include "fuzz/image_checks.h"
#include "cellgl/image/readers/hdr_reader.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fuzzing::loadAndTouch<HdrReader>(bytes, size);
}

// Any bytes through ExrReader::load: a refusal or an image whose whole block is readable; no
// exception of the OpenEXR library leaves the reader.
#include "fuzz/image_checks.h"
#include "cellgl/image/readers/exr_reader.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fuzzing::loadAndTouch<ExrReader>(bytes, size);
}

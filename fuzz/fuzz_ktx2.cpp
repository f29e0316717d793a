// Any bytes through Ktx2Reader::load: a refusal or an image whose every surface is readable.
#include "fuzz/image_checks.h"
#include "cellgl/image/readers/ktx2_reader.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fuzzing::loadAndTouch<Ktx2Reader>(bytes, size);
}

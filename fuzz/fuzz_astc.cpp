// Any bytes through AstcReader::load: a refusal or an image whose every surface is readable.
#include "fuzz/image_checks.h"
#include "cellgl/image/readers/astc_reader.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fuzzing::loadAndTouch<AstcReader>(bytes, size);
}

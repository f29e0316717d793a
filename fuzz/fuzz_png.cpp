// Any bytes through PngReader::load and PngReader::loadKeepingDepth: a refusal or an image whose
// whole block is readable.
#include "fuzz/image_checks.h"
#include "cellgl/image/readers/png_reader.h"

using namespace cellgl;

namespace {

struct KeepingDepth : ImageReader {
  TextureImage* load(MemoryFile* file) override { return PngReader().loadKeepingDepth(file); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzzing::loadAndTouch<PngReader>(bytes, size);
  return fuzzing::loadAndTouch<KeepingDepth>(bytes, size);
}

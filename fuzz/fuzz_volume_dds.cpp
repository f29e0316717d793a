// Any bytes through the volume DDS parse: a refusal, or a volume whose every texel is readable
// and whose size the input accounts for (rows of at least width x components bytes each).
#include <cstdint>
#include <cstdlib>

#include "fuzz/image_checks.h"
#include "cellgl/texture/volume_dds.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return fuzzing::withFile(bytes, size, [size](MemoryFile* file) {
    VolumeImage volume;
    if (!readVolumeDds(file, volume))
      return;
    if (volume.data == nullptr || volume.width <= 0 || volume.height <= 0 || volume.depth <= 0 ||
        (volume.components != 3 && volume.components != 4))
      std::abort();
    uint64_t texels = uint64_t(volume.width) * volume.height * volume.depth * volume.components;
    if (texels > size - 128)
      std::abort();
    volatile unsigned sum = 0;
    for (uint64_t i = 0; i < texels; ++i)
      sum = sum + volume.data[i];
  });
}

#pragma once
// What tests and benchmarks measure of a TextureLoader (not installed).

#include <cstdint>

#include "cellgl/texture/texture_loader.h"

namespace cellgl {

// The most decoded bytes the loader has held at once: images waiting for upload (in memory or in
// mapped buffers) and those finished by workers waiting for room.
int64_t peakDecodedBytes(const TextureLoader& loader);

}  // namespace cellgl

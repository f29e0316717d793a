#pragma once
// What tests and benchmarks measure of a TextureLoader (not installed).

#include <cstdint>

#include "cellgl/texture/texture_loader.h"

namespace cellgl {

// Bytes of one band of rows update sends: small beside a frame's budget (llvmpipe sends about
// 8 MiB per ms to an RGBA texture and writes fresh pages at about 1.4 MiB per ms), large enough
// that a texture takes few calls.
constexpr int64_t loaderSliceBytes = int64_t(1) << 20;

struct LoaderProbe {
  static int64_t peakDecodedBytes(const TextureLoader& loader);
};

// The most decoded bytes the loader has held at once: images waiting for upload (in memory or in
// mapped buffers) and those finished by workers waiting for room.
inline int64_t peakDecodedBytes(const TextureLoader& loader) {
  return LoaderProbe::peakDecodedBytes(loader);
}

}  // namespace cellgl

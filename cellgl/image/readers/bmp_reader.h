#pragma once
// Windows bitmap files with the 40-byte information header and its later versions (4 and 5):
// palette, run-length, 16, 24 and 32-bit, and bit-field pixels.

#include <cstdint>

#include "cellgl/image/texture_image.h"

namespace cellgl {

class BmpReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

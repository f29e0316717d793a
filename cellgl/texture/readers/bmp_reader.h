#pragma once
// Windows bitmap files with the 40-byte information header.

#include <cstdint>

#include "cellgl/texture/texture_image.h"

namespace cellgl {

class BmpReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

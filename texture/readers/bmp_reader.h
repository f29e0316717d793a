#pragma once
// Windows bitmap files with the 40-byte information header.

#include <cstdint>

#include "texture/texture_image.h"

class BmpReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

#pragma once
// Truevision TGA files: colour-mapped, true-colour and greyscale, raw and run-length encoded.

#include "texture/texture_image.h"

class TgaReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

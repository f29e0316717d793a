#pragma once
// Truevision TGA files: colour-mapped, true-colour and greyscale, raw and run-length encoded.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class TgaReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

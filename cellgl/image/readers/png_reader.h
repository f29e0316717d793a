#pragma once
// PNG files through libpng: greyscale (1 component), RGB and palette (3), RGBA (4), any bit depth,
// interlaced or not; row 0 of the image is the bottom row of the picture.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class MemoryFile;

class PngReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

#pragma once
// JPEG/JFIF files through libjpeg: colour and greyscale baseline or progressive files become a
// 3-component image whose row 0 is the bottom row of the picture.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class MemoryFile;

class JpegReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

#pragma once
// JPEG/JFIF files through libjpeg: colour and greyscale baseline or progressive files become a
// 3-component image (or 4, with opaque alpha, through decodeJpeg) whose row 0 is the bottom row
// of the picture.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class MemoryFile;

// Decodes file to components components: 0 as stored (3: RGB, grey copied to R, G and B), 3,
// or 4 (RGB with opaque alpha, converted by the library as it decodes). Null with the reason
// set when the file is refused, and unsupported for any other count.
TextureImage* decodeJpeg(MemoryFile* file, int components);

class JpegReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

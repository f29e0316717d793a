#pragma once
// PNG files through libpng: greyscale (1 component), RGB and palette (3), RGBA (4), any bit depth,
// interlaced or not; row 0 of the image is the bottom row of the picture.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class MemoryFile;

class PngReader : public ImageReader {
 public:
  // 8 bits a sample, whatever the file's depth.
  TextureImage* load(MemoryFile* file) override;
  // The samples as the file stores them: a 16-bit file's as u16 (grey as luminance, grey with
  // alpha as luminance-alpha, RGB and RGBA, a tRNS colour as alpha), an 8-bit grey with alpha as
  // luminance-alpha; any other file as load gives it.
  TextureImage* loadKeepingDepth(MemoryFile* file);

 private:
  TextureImage* decodePng(MemoryFile* file, bool keepDepth);
};

}  // namespace cellgl

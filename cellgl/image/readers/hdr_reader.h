#pragma once
// Radiance RGBE pictures (.hdr, .pic) as float RGB.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class HdrReader : public ImageReader {
 public:
  // An image of 32-bit float RGB samples, row 0 at the bottom of the picture, or null with the
  // reason recorded.
  TextureImage* load(MemoryFile* file) override;
  // The same with row 0 where origin says: the rows placed there as they are decoded.
  TextureImage* load(MemoryFile* file, Origin origin);
};

}  // namespace cellgl

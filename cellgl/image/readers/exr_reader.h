#pragma once
// OpenEXR images through the OpenEXR library, from memory.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class ExrReader : public ImageReader {
 public:
  // An image of the data window's pixels, row 0 at the top as the file stores them: f16 samples
  // when every channel read is HALF, else f32 (UINT samples as their integer values). R, G, B
  // (and A) give 3 (or 4) components, Y (and A) 1 (or 2), grey. Null with the reason recorded.
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

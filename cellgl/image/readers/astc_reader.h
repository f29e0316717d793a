#pragma once
// .astc files as astcenc writes them: one level of 2D ASTC blocks.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class AstcReader : public ImageReader {
 public:
  // A CompressedTextureImage of one level, linear (the header has no colour-space flag), or
  // null with the reason recorded.
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

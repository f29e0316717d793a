#pragma once
// KTX 2.0 files: uncompressed and block-compressed textures with their mipmap levels, array
// layers, cube-map faces and depth slices, stored as they are or with Zstandard
// supercompression.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class Ktx2Reader : public ImageReader {
 public:
  // A TextureImage or CompressedTextureImage holding every stored level, layer, face and slice,
  // or null with the reason recorded.
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

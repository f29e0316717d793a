#pragma once
// KTX 1.1 files: uncompressed and block-compressed textures of either byte order, with their
// mipmap levels, array layers, cube-map faces and depth slices.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class KtxReader : public ImageReader {
 public:
  // A TextureImage or CompressedTextureImage holding every stored level, layer, face and slice,
  // or null with the reason recorded.
  TextureImage* load(MemoryFile* file) override;
};

}  // namespace cellgl

#pragma once
// DirectDraw Surface files, with the legacy header or the DX10 extension: block-compressed
// textures (DXT1/3/5, BC4/ATI1, BC5/ATI2, BC6H, BC7, sRGB and signed forms) with their mipmap
// chain, uncompressed surfaces (top level only) and cube maps of either kind.

#include "cellgl/image/texture_image.h"

namespace cellgl {

class MemoryFile;

class CELLGL_INTERNAL DdsReader : public ImageReader {
 public:
  // A CompressedTextureImage for block-compressed files, a TextureImage of the top level
  // otherwise, or null with the reason recorded.
  TextureImage* load(MemoryFile* file) override;
  // Fills faces[0..5] (+X, -X, +Y, -Y, +Z, -Z) with new images, null for faces the file lacks.
  // On false faces is untouched, nothing stays allocated and the reason is recorded.
  bool loadCubemap(MemoryFile* file, TextureImage* faces[6]);
  // A cube-map file as one image of six faces (each face's levels, level-major), refused when a
  // face is missing; any other file as load gives it.
  TextureImage* loadImage(MemoryFile* file);

  // The surface description as read from a file, and how its pixels are stored.
  struct Header;
  struct Layout;
};

}  // namespace cellgl

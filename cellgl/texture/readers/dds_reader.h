#pragma once
// DirectDraw Surface files: DXT1, DXT3 and DXT5 textures with their mipmap chain, uncompressed
// 8, 16, 24 and 32-bit surfaces (top level only), and cube maps of either kind.

#include "cellgl/texture/texture_image.h"

namespace cellgl {

class MemoryFile;

class DdsReader : public ImageReader {
 public:
  // A CompressedTextureImage for DXT files, a TextureImage of the top level otherwise, or null.
  TextureImage* load(MemoryFile* file) override;
  // Fills faces[0..5] (+X, -X, +Y, -Y, +Z, -Z) with new images, null for faces the file lacks.
  // On false faces is untouched and nothing stays allocated.
  bool loadCubemap(MemoryFile* file, TextureImage* faces[6]);

  // The surface description as read from a file.
  struct Header;

 private:

  // Each reads the top level of an uncompressed surface at the file position, then skips the
  // rest of its mipmap chain, leaving the position at the next surface.
  TextureImage* readSurface(MemoryFile* file, const Header& header);
  TextureImage* readUncompressed(MemoryFile* file, const Header& header, int c);
  TextureImage* readChannel8(MemoryFile* file, const Header& header, int k);
  TextureImage* readAlpha8(MemoryFile* file, const Header& header);
  TextureImage* readMasked16(MemoryFile* file, const Header& header);
};

}  // namespace cellgl

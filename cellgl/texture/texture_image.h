#pragma once
// The in-memory texture image, its block-compressed form, the packed 32-bit pixel that readers
// assemble rows in, and the interface every image-file reader implements.

#include <cstdint>

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class MemoryFile;

// The largest pixel block an image may take: 1 GiB, a 16384 x 16384 RGBA picture.
constexpr int64_t imageByteCeiling = int64_t(1) << 30;

// width x height x numComponents in 64 bits when every factor is positive and the product is at
// most imageByteCeiling, otherwise -1. Readers call it before allocating anything.
int64_t imageByteCount(int64_t width, int64_t height, int64_t numComponents);

// R in bits 0-7, G in 8-15, B in 16-23, A in 24-31; on little-endian targets the bytes R, G, B, A.
inline uint32_t packRgba(int r, int g, int b, int a) {
  return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16) |
         (uint32_t(a & 0xFF) << 24);
}

// Rows of width x numComponents bytes without padding, row 0 first (texture coordinate t = 0),
// samples R, G, B, A. One component is uploaded as alpha.
class TextureImage {
 public:
  // The empty image: no size, no data, no levels.
  TextureImage() = default;
  // Takes width x height x numComponents uninitialised bytes. data is null when the size is
  // negative, larger than imageByteCeiling or cannot be allocated; callers test getData().
  TextureImage(int width, int height, int numComponents);
  virtual ~TextureImage();

  TextureImage(const TextureImage&) = delete;
  TextureImage& operator=(const TextureImage&) = delete;

  unsigned char* getData() { return data; }
  const unsigned char* getData() const { return data; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  int getNumComponents() const { return numComponents; }
  int getFormat() const { return format; }
  bool isCompressed() const { return compressed; }
  // The mipmap levels a compressed image holds; 0 for an uncompressed one.
  int getLevels() const { return levels; }

  // Stores width packed pixels into row y; rows outside the image, component counts other than
  // 1, 3 and 4 and an image without data are left alone.
  void putLine(int y, const uint32_t* pixels);

  // Sends the image to the texture bound to target (GL_TEXTURE_1D, or any 2D-like target),
  // building every mipmap level when mipmaps is set: with GLU in a compatibility context, with
  // glGenerateMipmap at the image's own size in a core one. In a core context one component
  // uploads as GL_R8 sampled as (0, 0, 0, r), luminance-alpha as GL_RG8 sampled as (r, r, r, g),
  // through the texture swizzle; a cube-map face gets level 0 only there (the cube map is
  // mipmapped once its six faces are in). The unpack state is the caller's again afterwards.
  // False, without a GL call, when there is no data or no pixel format.
  virtual bool upload(GLenum target, bool mipmaps);

 protected:
  int width = 0;
  int height = 0;
  int numComponents = 0;
  int format = 0;
  unsigned char* data = nullptr;
  int levels = 0;
  bool compressed = false;

 private:
  bool uploadCore(GLenum target, bool mipmaps);
};

// Block-compressed levels (S3TC/DXT, RGTC, BPTC and their sRGB and signed forms), level 0
// first, without gaps. A level of w x h pixels holds ((w + 3) / 4) x ((h + 3) / 4) blocks of 8
// bytes (DXT1, RGTC1) or 16 bytes (the others).
class CompressedTextureImage : public TextureImage {
 public:
  // Takes dataSize uninitialised bytes; the builder makes dataSize at least
  // chainSize(width, height, format, levels). data is null when dataSize is negative, larger
  // than imageByteCeiling or cannot be allocated.
  CompressedTextureImage(int width, int height, int numComponents, int format, int levels,
                         int dataSize);
  ~CompressedTextureImage() override;

  // Sends the stored levels (level 0 only without mipmaps; with mipmaps and a single level GL
  // generates the chain), never more than the chain down to 1 x 1; a chain that stops short of
  // 1 x 1 sets GL_TEXTURE_MAX_LEVEL to its last level. False, without a GL call, when there is
  // no data, the format is not one of the above, the chain is beyond imageByteCeiling, or the
  // driver lacks the entry point or an extension the format needs (the reason names it).
  bool upload(GLenum target, bool mipmaps) override;

  // Bytes of levels levels of format, each level halving the sides down to 1: exactly what
  // upload sends. -1 for an unknown format and for sizes beyond imageByteCeiling.
  static int64_t chainSize(int width, int height, int format, int levels);
};

// Decodes one image file format. Readers keep no state between calls: once registered, load may
// be called from several threads at once.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  // A new image owned by the caller, or null when the file is rejected or cannot be decoded.
  // The file is expected at position 0 and is left at any position; the reader does not own it.
  virtual TextureImage* load(MemoryFile* file) = 0;
};

}  // namespace cellgl
CELLGL_PUBLIC_END

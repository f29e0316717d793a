#pragma once
// The in-memory texture image, its block-compressed form, the packed 32-bit pixel that readers
// assemble rows in, and the interface every image-file reader implements.

#include <cstdint>

#include "cellgl/export.h"
#include "cellgl/image/pixel_format.h"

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
// samples R, G, B, A; getFormat() is one of the codes of pixel_format.h. One component is
// uploaded as alpha (uploadImage, cellgl/texture/texture_utils.h, sends images to GL).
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

 protected:
  int width = 0;
  int height = 0;
  int numComponents = 0;
  int format = 0;
  unsigned char* data = nullptr;
  int levels = 0;
  bool compressed = false;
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

  // Bytes of levels levels of format, each level halving the sides down to 1: exactly what
  // uploadImage sends. -1 for an unknown format and for sizes beyond imageByteCeiling.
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

#pragma once
// The in-memory texture image, its block-compressed form, the packed 32-bit pixel putLine takes,
// and the interface every image-file reader implements.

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

// Where row 0 of an image lies in the picture.
enum class Origin { bottomLeft, topLeft };

// The width of one sample: a byte, a 16-bit unsigned integer, an IEEE half or single float,
// each in native byte order.
enum class SampleType { u8, u16, f16, f32 };

// Bytes of one sample of type.
constexpr int sampleBytes(SampleType type) {
  return type == SampleType::u8 ? 1 : type == SampleType::f32 ? 4 : 2;
}

// Rows of width x numComponents samples without padding, row 0 first (texture coordinate
// t = 0), samples R, G, B, A of getSampleType(), or one 32-bit word a pixel for the packed
// formats; getFormat() is one of the codes of pixel_format.h. One 8-bit component is uploaded
// as alpha (uploadImage, cellgl/texture/texture_utils.h, sends images to GL).
//
// An image may hold more than one surface: levels (each halving width, height and, for a 3D
// image, depth, down to 1), layers (array elements), faces (6 for a cube map, in the order +X,
// -X, +Y, -Y, +Z, -Z) and depth slices. The data is level after level, level 0 first; inside a
// level, layer after layer, inside a layer face after face, inside a face slice after slice.
class TextureImage {
 public:
  // The empty image: no size, no data, no levels.
  TextureImage() = default;
  // Takes width x height x numComponents uninitialised bytes. data is null when the size is
  // negative, larger than imageByteCeiling or cannot be allocated; callers test getData().
  TextureImage(int width, int height, int numComponents);
  // Takes uninitialised storage for every surface of the shape given, samples of type. data is
  // null when a count is below 1 (levels, layers, faces, depth) or a size negative, when faces is
  // neither 1 nor 6, levels exceed the full chain, the total exceeds imageByteCeiling, or the
  // allocation fails.
  TextureImage(int width, int height, int numComponents, SampleType type, int levels, int layers = 1,
               int faces = 1, int depth = 1);
  // Takes storage for pixels of a packed format (pixel::rgb10A2, pixel::r11G11B10F,
  // pixel::rgb9E5), one 32-bit word each, in the shape given: 4 components for rgb10A2 (sample
  // type u16), 3 for the two float formats (sample type f32). data is null as above, or for any
  // other format.
  TextureImage(int width, int height, int packedFormat, int levels, int layers, int faces, int depth = 1);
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
  // The mipmap levels the image holds.
  int getLevels() const { return levels; }
  SampleType getSampleType() const { return sampleType; }
  int getLayers() const { return layers; }
  int getFaces() const { return faces; }
  int getDepth() const { return depth; }
  // Bytes of one pixel: numComponents samples, or one 32-bit word for a packed format.
  int getPixelBytes() const { return pixel::isPacked(format) ? 4 : numComponents * sampleBytes(sampleType); }

  // Where row 0 lies in the picture: the bottom row as the BMP, TGA, JPEG and PNG readers give
  // it, the top row for DDS files.
  Origin getOrigin() const { return origin; }
  void setOrigin(Origin value) { origin = value; }
  // True when the file declares its colour samples sRGB-encoded.
  bool isSrgb() const { return srgb; }
  void setSrgb(bool value) { srgb = value; }
  // True when one or two components are the red (and green) channels of data that is no grey
  // picture (a DDS or KTX R or RG format); false for grey and grey with alpha.
  bool isRedGreen() const { return redGreen; }
  void setRedGreen(bool value) { redGreen = value; }
  // Sets the pixel format code (pixel_format.h) of uncompressed samples, for example luminance
  // for a grey image whose reader gave it as alpha.
  void setFormat(int value) { format = value; }

  // The sides of a level: the image's, halved level times, at least 1 (depth halves for a 3D
  // image only, layers and faces never).
  int levelWidth(int level) const;
  int levelHeight(int level) const;
  int levelDepth(int level) const;
  // Bytes of one surface (one face of one layer, all its slices) of a level, and where the
  // level starts in the data; -1 for a level the image does not hold.
  int64_t surfaceBytes(int level) const;
  int64_t levelOffset(int level) const;
  // The first byte of a face of a layer of a level, or null for one the image does not hold.
  unsigned char* surface(int level, int layer = 0, int face = 0);
  const unsigned char* surface(int level, int layer = 0, int face = 0) const;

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
  SampleType sampleType = SampleType::u8;
  int layers = 1;
  int faces = 1;
  int depth = 1;
  Origin origin = Origin::bottomLeft;
  bool srgb = false;
  bool redGreen = false;

  // Sets the fields of the shape both constructors take.
  void setShape(int width, int height, int numComponents, int levels, int layers, int faces, int depth);
};

// Block-compressed levels (S3TC/DXT, RGTC, BPTC, ETC2, EAC, ASTC and their sRGB and signed
// forms), level 0 first, without gaps, in the order TextureImage says. A surface of w x h pixels
// holds ceil(w / bw) x ceil(h / bh) blocks of bw x bh pixels (4 x 4, or the ASTC block size) and
// 8 bytes (DXT1, RGTC1, ETC2 RGB and punch-through, EAC R11) or 16 bytes (the others).
class CompressedTextureImage : public TextureImage {
 public:
  // Takes dataSize uninitialised bytes; the builder makes dataSize at least
  // chainSize(width, height, format, levels) times layers x faces (a 3D image: each level's
  // blocks times its depth). data is null when dataSize is negative, larger than
  // imageByteCeiling or cannot be allocated, or a count is below 1 or faces neither 1 nor 6.
  CompressedTextureImage(int width, int height, int numComponents, int format, int levels,
                         int dataSize, int layers = 1, int faces = 1, int depth = 1);
  ~CompressedTextureImage() override;

  // Bytes of levels levels of format, each level halving the sides down to 1: exactly what
  // uploadImage sends. -1 for an unknown format and for sizes beyond imageByteCeiling.
  static int64_t chainSize(int width, int height, int format, int levels);
};

// Decodes one image file format. Readers keep no state between calls: once registered, load may
// be called from several threads at once.
class ImageReader {
 public:
  // Defined in the image library, so that its vtable and type information live there alone.
  virtual ~ImageReader();
  // A new image owned by the caller, or null when the file is rejected or cannot be decoded.
  // The file is expected at position 0 and is left at any position; the reader does not own it.
  virtual TextureImage* load(MemoryFile* file) = 0;
};

}  // namespace cellgl
CELLGL_PUBLIC_END

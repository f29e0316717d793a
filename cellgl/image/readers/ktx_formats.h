#pragma once
// What the KTX 1 and KTX 2 readers share: the formats read (by GL type, format and internal
// format for KTX 1, by vkFormat for KTX 2), the shape of the texture a file declares, the image
// that holds it, the conversion of stored samples to the image's, and the orientation value.

#include <cstdint>

#include "cellgl/image/compressed_format.h"
#include "cellgl/image/texture_image.h"

namespace cellgl {

// How the samples of an uncompressed format are stored, when not as the image keeps them.
enum class KtxPacking {
  none,         // as the image keeps them
  bgr,          // 8-bit B, G, R (and A): swapped to R, G, B
  b10g11r11,    // one 32-bit word of unsigned 11, 11 and 10-bit floats: to 3 single floats
  e5b9g9r9,     // one 32-bit word of a shared exponent and three 9-bit mantissas: to 3 single floats
  a2b10g10r10,  // one 32-bit word of 10-bit R, G, B and 2-bit A: to 4 16-bit samples
};

struct KtxPixelFormat {
  uint32_t vkFormat;
  uint32_t vkSrgbFormat;          // 0: no sRGB form
  uint32_t glInternalFormat;
  uint32_t glSrgbInternalFormat;  // 0: no sRGB form
  uint32_t glFormat;
  uint32_t glType;
  int storedBytes;   // bytes of one stored pixel
  int typeSize;      // bytes of one stored sample: what a byte-order swap turns
  int components;    // of the image
  SampleType type;   // of the image
  int imageFormat;   // pixel_format.h
  KtxPacking packing;
  bool redGreen;
};

// The content of a file: an uncompressed format or a block format, and whether its colour is
// sRGB-encoded.
struct KtxContent {
  const KtxPixelFormat* pixels = nullptr;
  const CompressedFormat* block = nullptr;
  bool srgb = false;
};

// The uncompressed format of a KTX 1 file's glType, glFormat and glInternalFormat, or null.
const KtxPixelFormat* findKtxPixels(uint32_t glType, uint32_t glFormat, uint32_t glInternalFormat, bool& srgb);
// The format of a KTX 2 file's vkFormat, or false when it is not read here.
bool findKtxVkFormat(uint32_t vkFormat, KtxContent& content);
// True when a GL block format is the sRGB form of one.
bool isSrgbBlockFormat(int format);
// Makes content sRGB-encoded or linear where its format has both forms (a block format becomes
// its other form); a format without an sRGB form stays linear.
void setKtxSrgb(KtxContent& content, bool srgb);

// The texture a file declares, each count at least 1; levels is the stored levels.
struct KtxShape {
  int width = 1;
  int height = 1;
  int depth = 1;
  int layers = 1;
  int faces = 1;
  int levels = 1;

  int levelWidth(int level) const { return width >> level > 0 ? width >> level : 1; }
  int levelHeight(int level) const { return height >> level > 0 ? height >> level : 1; }
  int levelDepth(int level) const { return depth >> level > 0 ? depth >> level : 1; }
};

// Checks the sides and counts a header gives (format names the reader in messages): sides of
// 65536 pixels at most (height and depth 0 meaning 1), 1 or 6 faces (a cube map square and not
// 3D), layers at most 65536 (0 meaning 1), levels at most the full chain (0 meaning one level,
// the rest generated). Fills shape; false with the reason otherwise.
bool readKtxShape(const char* format, uint32_t width, uint32_t height, uint32_t depth, uint32_t layers,
                  uint32_t faces, uint32_t levels, KtxShape& shape);

// Bytes of one stored image (a face of a layer, every slice) of level, rows rowAlignment-aligned
// for uncompressed content.
int64_t ktxStoredImageBytes(const KtxContent& content, const KtxShape& shape, int level, int rowAlignment);

// The image of every level of shape, its flags set (origin, sRGB, red-green), or null with the
// reason when it is beyond the load limits or cannot be allocated.
TextureImage* makeKtxImage(const char* format, const KtxContent& content, const KtxShape& shape, Origin origin);

// Turns rows of stored pixels (rows x width, inRowBytes apart; byte order swapped when swap is
// set) into the image's packed samples at out.
void convertKtxRows(const KtxPixelFormat& pixels, const unsigned char* in, int64_t inRowBytes, unsigned char* out,
                    int width, int64_t rows, bool swap);

// True when the stored samples of content are the image's, byte for byte.
inline bool storedAsImage(const KtxContent& content, bool swap) {
  return content.block != nullptr ||
         (content.pixels->packing == KtxPacking::none && (!swap || content.pixels->typeSize == 1));
}

// Walks the key/value pairs of a block of length bytes (each size a 32-bit word, byte-swapped
// when swap is set, then key and value, padded to 4 bytes) for KTXorientation: its T axis ("T=u"
// in KTX 1, the second letter in KTX 2) written 'u' puts the bottom row first; without it, or
// with anything else, rows are top row first. False with the reason when a pair runs past the
// block.
bool readKtxKeyValues(const char* format, const unsigned char* block, int64_t length, bool swap, Origin& origin);

}  // namespace cellgl

/*
 * Turns the format codes of both KTX versions into one KtxContent or table entry, then checks the
 * shape, sizes the data, allocates the image and converts pixel rows into it. After a successful
 * lookup, content.pixels points into the constant table here for plain pixels, and otherwise
 * content.block describes a block format; the later functions branch on which is set. A reader
 * looks up the format, reads the shape, measures stored levels with ktxStoredImageBytes, calls
 * makeKtxImage, and fills the surfaces by copying or through convertKtxRows. The shape has to pass
 * readKtxShape first, because the size arithmetic relies on its bounds.
 */
#include "cellgl/image/readers/ktx_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cellgl/error_state.h"
#include "cellgl/image/readers/row_decoder.h"

namespace cellgl {

namespace {

// GL's transfer formats and types, and the internal formats KTX 1 names.
constexpr uint32_t glUnsignedByte = 0x1401, glUnsignedShort = 0x1403, glFloat = 0x1406, glHalfFloat = 0x140B;
constexpr uint32_t glRed = 0x1903, glRg = 0x8227, glRgb = 0x1907, glRgba = 0x1908, glBgr = 0x80E0,
                   glBgra = 0x80E1, glAlpha = 0x1906, glLuminance = 0x1909, glLuminanceAlpha = 0x190A;
constexpr uint32_t glPacked11f11f10f = 0x8C3B, glPacked5999 = 0x8C3E, glPacked2101010 = 0x8368;

using P = KtxPacking;
using S = SampleType;

// A 0 in a code column means the format has no such code, so lookups must not match on it. Stored
// bytes is the size in the file, while components and sample type give the size in the image: a
// packed 11-11-10 pixel takes 4 bytes stored and 12 as three floats. Rows with packing none need
// both sizes equal, since convertKtxRows copies them whole.
const KtxPixelFormat pixelFormats[] = {
    // vk, vk sRGB, internal, sRGB internal, format, type, stored bytes, type size, components,
    // sample type, image format, packing, red-green
    {9, 15, 0x8229, 0x8FBD, glRed, glUnsignedByte, 1, 1, 1, S::u8, pixel::red, P::none, true},
    {16, 22, 0x822B, 0x8FBE, glRg, glUnsignedByte, 2, 1, 2, S::u8, pixel::rg, P::none, true},
    {23, 29, 0x8051, 0x8C41, glRgb, glUnsignedByte, 3, 1, 3, S::u8, pixel::rgb, P::none, false},
    {30, 36, 0x8051, 0x8C41, glBgr, glUnsignedByte, 3, 1, 3, S::u8, pixel::rgb, P::bgr, false},
    {37, 43, 0x8058, 0x8C43, glRgba, glUnsignedByte, 4, 1, 4, S::u8, pixel::rgba, P::none, false},
    {44, 50, 0x8058, 0x8C43, glBgra, glUnsignedByte, 4, 1, 4, S::u8, pixel::rgba, P::bgr, false},
    {0, 0, 0x803C, 0, glAlpha, glUnsignedByte, 1, 1, 1, S::u8, pixel::alpha, P::none, false},
    {0, 0, 0x8040, 0x8C47, glLuminance, glUnsignedByte, 1, 1, 1, S::u8, pixel::luminance, P::none, false},
    {0, 0, 0x8045, 0x8C45, glLuminanceAlpha, glUnsignedByte, 2, 1, 2, S::u8, pixel::luminanceAlpha, P::none,
     false},
    {70, 0, 0x822A, 0, glRed, glUnsignedShort, 2, 2, 1, S::u16, pixel::red, P::none, true},
    {77, 0, 0x822C, 0, glRg, glUnsignedShort, 4, 2, 2, S::u16, pixel::rg, P::none, true},
    {84, 0, 0x8054, 0, glRgb, glUnsignedShort, 6, 2, 3, S::u16, pixel::rgb, P::none, false},
    {91, 0, 0x805B, 0, glRgba, glUnsignedShort, 8, 2, 4, S::u16, pixel::rgba, P::none, false},
    {76, 0, 0x822D, 0, glRed, glHalfFloat, 2, 2, 1, S::f16, pixel::red, P::none, true},
    {83, 0, 0x822F, 0, glRg, glHalfFloat, 4, 2, 2, S::f16, pixel::rg, P::none, true},
    {90, 0, 0x881B, 0, glRgb, glHalfFloat, 6, 2, 3, S::f16, pixel::rgb, P::none, false},
    {97, 0, 0x881A, 0, glRgba, glHalfFloat, 8, 2, 4, S::f16, pixel::rgba, P::none, false},
    {100, 0, 0x822E, 0, glRed, glFloat, 4, 4, 1, S::f32, pixel::red, P::none, true},
    {103, 0, 0x8230, 0, glRg, glFloat, 8, 4, 2, S::f32, pixel::rg, P::none, true},
    {106, 0, 0x8815, 0, glRgb, glFloat, 12, 4, 3, S::f32, pixel::rgb, P::none, false},
    {109, 0, 0x8814, 0, glRgba, glFloat, 16, 4, 4, S::f32, pixel::rgba, P::none, false},
    {122, 0, 0x8C3A, 0, glRgb, glPacked11f11f10f, 4, 4, 3, S::f32, pixel::rgb, P::b10g11r11, false},
    {123, 0, 0x8C3D, 0, glRgb, glPacked5999, 4, 4, 3, S::f32, pixel::rgb, P::e5b9g9r9, false},
    {64, 0, 0x8059, 0, glRgba, glPacked2101010, 4, 4, 4, S::u16, pixel::rgba, P::a2b10g10r10, false},
};

// vkFormat codes of block formats, linear and sRGB (0: none), and their linear GL formats.
struct VkBlockFormat {
  uint32_t vkFormat;
  uint32_t vkSrgbFormat;
  int format;
};
// Only the linear GL format is listed; findKtxVkFormat derives the sRGB one with srgbForm.
const VkBlockFormat blockFormats[] = {
    {131, 132, pixel::dxt1Rgb},           {133, 134, pixel::dxt1Rgba},      {135, 136, pixel::dxt3},
    {137, 138, pixel::dxt5},              {139, 0, pixel::rgtc1},           {140, 0, pixel::signedRgtc1},
    {141, 0, pixel::rgtc2},               {142, 0, pixel::signedRgtc2},     {143, 0, pixel::bptcUnsignedFloat},
    {144, 0, pixel::bptcSignedFloat},     {145, 146, pixel::bptc},          {147, 148, pixel::etc2Rgb},
    {149, 150, pixel::etc2RgbA1},         {151, 152, pixel::etc2Rgba},      {153, 0, pixel::eacR11},
    {154, 0, pixel::eacSignedR11},        {155, 0, pixel::eacRg11},         {156, 0, pixel::eacSignedRg11},
};
// VK_FORMAT_ASTC_4x4_UNORM_BLOCK; each size's sRGB form follows its UNORM one.
constexpr uint32_t vkAstcFirst = 157;

// With three sides of at most 2^16 and at most 16 bytes a pixel, one image stays within 2^52
// bytes, so its size can be multiplied out in int64_t.
const uint32_t maxSide = 65536;
const uint32_t maxLayers = 65536;

// Copies through memcpy because p may be unaligned. The value is in host order unless swap
// reverses it: bytes 01 02 03 04 read on a little-endian machine give 0x04030201, swapped
// 0x01020304.
uint32_t word(const unsigned char* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}

// An unsigned float of 5 exponent bits and mantissaBits mantissa bits.
float smallFloat(uint32_t bits, int mantissaBits) {
  // The exponent is not masked, so callers pass the field alone. With 6 mantissa bits, 0x3E0 has
  // exponent 15 and mantissa 32, giving 1.5 * 2^0 = 1.5.
  uint32_t exponent = bits >> mantissaBits, mantissa = bits & ((1u << mantissaBits) - 1);
  float fraction = float(mantissa) / float(1u << mantissaBits);
  // Exponent 0 has no implied leading 1 and keeps the scale of exponent 1: mantissa 1 of 6 bits is
  // 2^-6 * 2^-14 = 2^-20. Zero comes out of this case too.
  if (exponent == 0)
    return std::ldexp(fraction, -14);
  if (exponent == 31)
    return mantissa != 0 ? NAN : INFINITY;
  return std::ldexp(1.0f + fraction, int(exponent) - 15);
}

void storeFloats(unsigned char* out, float r, float g, float b) {
  const float values[3] = {r, g, b};
  std::memcpy(out, values, sizeof values);
}

}  // namespace

// Type and format must both match before the internal format is looked at, since RGB and BGR rows
// share their internal formats. srgb is written only when an entry is returned.
const KtxPixelFormat* findKtxPixels(uint32_t glType, uint32_t glFormat, uint32_t glInternalFormat, bool& srgb) {
  for (const KtxPixelFormat& entry : pixelFormats) {
    if (entry.glType != glType || entry.glFormat != glFormat)
      continue;
    // The unsized internal formats of the 8-bit formats name them as well.
    uint32_t base = glFormat == glBgr ? glRgb : glFormat == glBgra ? glRgba : glFormat;
    bool unsized = glType == glUnsignedByte && glInternalFormat == base;
    if (entry.glInternalFormat == glInternalFormat || unsized) {
      srgb = false;
      return &entry;
    }
    // The test for 0 keeps an internal format of 0 from matching the rows that have no sRGB form.
    if (entry.glSrgbInternalFormat != 0 && entry.glSrgbInternalFormat == glInternalFormat) {
      srgb = true;
      return &entry;
    }
  }
  return nullptr;
}

// Clears content first, so a failed lookup leaves it empty. Code 0 is refused at once because it
// marks an absent code in the tables.
bool findKtxVkFormat(uint32_t vkFormat, KtxContent& content) {
  content = KtxContent();
  if (vkFormat == 0)
    return false;
  for (const KtxPixelFormat& entry : pixelFormats) {
    if (entry.vkFormat != 0 && (entry.vkFormat == vkFormat || entry.vkSrgbFormat == vkFormat)) {
      content.pixels = &entry;
      content.srgb = entry.vkSrgbFormat == vkFormat;
      return true;
    }
  }
  for (const VkBlockFormat& entry : blockFormats) {
    if (entry.vkFormat == vkFormat || (entry.vkSrgbFormat != 0 && entry.vkSrgbFormat == vkFormat)) {
      content.srgb = entry.vkSrgbFormat == vkFormat;
      content.block = findCompressedFormat(srgbForm(entry.format, content.srgb));
      return true;
    }
  }
  // ASTC codes come in pairs, linear then sRGB, one pair per block size, so they are computed
  // instead of listed: 160 is 3 past the first, giving size 3 / 2 = 1 and, being odd, sRGB.
  if (vkFormat >= vkAstcFirst && vkFormat < vkAstcFirst + 2 * pixel::astcSizes) {
    int size = int(vkFormat - vkAstcFirst) / 2;
    content.srgb = (vkFormat - vkAstcFirst) % 2 == 1;
    content.block = findCompressedFormat((content.srgb ? pixel::srgbAstcFirst : pixel::astcFirst) + size);
    return true;
  }
  return false;
}

// Both tests are needed: a format that srgbForm leaves alone in either direction passes the first
// one but is not sRGB.
bool isSrgbBlockFormat(int format) {
  return srgbForm(format, true) == format && srgbForm(format, false) != format;
}

// Needs content from a successful lookup, as block is dereferenced when pixels is null. A pixel
// format without a Vulkan sRGB code stays linear even when sRGB is asked for.
void setKtxSrgb(KtxContent& content, bool srgb) {
  if (content.pixels != nullptr) {
    content.srgb = srgb && content.pixels->vkSrgbFormat != 0;
    return;
  }
  int other = srgbForm(content.block->format, srgb);
  // Converting there and back changes the value only when the format has both forms; otherwise
  // block and flag stay as the lookup set them.
  if (srgbForm(other, !srgb) != other) {
    content.block = findCompressedFormat(other);
    content.srgb = srgb;
  }
}

// Only width must be nonzero: a height, depth, layer count or level count of 0 becomes 1. shape is
// already partly written when the level count is refused, so use it only after true.
bool readKtxShape(const char* format, uint32_t width, uint32_t height, uint32_t depth, uint32_t layers,
                  uint32_t faces, uint32_t levels, KtxShape& shape) {
  if (width == 0)
    return setError(Error::corrupt, "%s: width 0", format);
  // Checked while the values are still unsigned, so the conversions to int below cannot turn
  // negative.
  if (width > maxSide || height > maxSide || depth > maxSide)
    return setError(Error::overLimit, "%s: %u x %u x %u beyond %u pixels a side", format, width, height, depth,
                    maxSide);
  if (faces != 1 && faces != 6)
    return setError(Error::corrupt, "%s: %u faces (a texture has 1, a cube map 6)", format, faces);
  if (faces == 6 && (width != height || depth > 1))
    return setError(Error::corrupt, "%s: cube map of %u x %u x %u pixels", format, width, height, depth);
  if (layers > maxLayers)
    return setError(Error::overLimit, "%s: %u layers beyond %u", format, layers, maxLayers);
  shape.width = int(width);
  shape.height = std::max(int(height), 1);
  shape.depth = std::max(int(depth), 1);
  shape.layers = std::max(int(layers), 1);
  shape.faces = int(faces);
  int chain = fullChainLevels(std::max(shape.width, shape.height), shape.depth);
  if (levels > uint32_t(chain))
    return setError(Error::corrupt, "%s: %u levels, more than the %d of a full chain", format, levels, chain);
  shape.levels = std::max(int(levels), 1);
  return true;
}

// Size in the file of one layer and face at this level, all depth slices included. rowAlignment
// must be positive and does not affect block formats.
int64_t ktxStoredImageBytes(const KtxContent& content, const KtxShape& shape, int level, int rowAlignment) {
  int64_t w = shape.levelWidth(level), h = shape.levelHeight(level), d = shape.levelDepth(level);
  if (content.block != nullptr)
    return levelBytes(*content.block, w, h) * d;
  int64_t row = w * content.pixels->storedBytes;
  // Rounds up to a multiple of the alignment: 5 pixels of 3 bytes are 15 bytes, which become 16 at
  // alignment 4 and stay 15 at alignment 1.
  row = (row + rowAlignment - 1) / rowAlignment * rowAlignment;
  return row * h * d;
}

// The caller owns the returned image. Sizes here are those in memory after unpacking, which can
// exceed the stored ones.
TextureImage* makeKtxImage(const char* format, const KtxContent& content, const KtxShape& shape, Origin origin) {
  // The shape's bounds keep one image below 2^53 bytes; the sum is checked before it grows.
  int64_t total = 0;
  for (int level = 0; level < shape.levels; ++level) {
    int64_t w = shape.levelWidth(level), h = shape.levelHeight(level), d = shape.levelDepth(level);
    int64_t image = content.block != nullptr
                        ? levelBytes(*content.block, w, h) * d
                        : w * h * d * content.pixels->components * sampleBytes(content.pixels->type);
    int64_t surfaces = int64_t(shape.layers) * shape.faces;
    // Divides the remaining room because image * surfaces could overflow. With 100 bytes left and
    // 6 surfaces the quotient is 16: images of 16 bytes take 96 and fit, 17 would take 102. layers
    // and faces are at least 1, so the divisor is not 0.
    if (image > (imageByteCeiling - total) / surfaces) {
      setError(Error::overLimit, "%s: %d x %d x %d, %d layers, %d faces beyond the bytes a texture image may take",
               format, shape.width, shape.height, shape.depth, shape.layers, shape.faces);
      return nullptr;
    }
    total += image * surfaces;
  }
  if (!bytesFit(format, shape.width, shape.height, total))
    return nullptr;
  TextureImage* image;
  if (content.block != nullptr)
    image = new CompressedTextureImage(shape.width, shape.height, content.block->components, content.block->format,
                                       shape.levels, int(total), shape.layers, shape.faces, shape.depth);
  else
    image = new TextureImage(shape.width, shape.height, content.pixels->components, content.pixels->type,
                             shape.levels, shape.layers, shape.faces, shape.depth);
  // The object can exist without its storage, so it has to be deleted before null is returned.
  if (image->getData() == nullptr) {
    delete image;
    setError(Error::outOfMemory, "%s: no memory for %lld bytes", format, static_cast<long long>(total));
    return nullptr;
  }
  if (content.pixels != nullptr) {
    image->setFormat(content.pixels->imageFormat);
    image->setRedGreen(content.pixels->redGreen);
  }
  image->setSrgb(content.srgb);
  image->setOrigin(origin);
  return image;
}

// Output rows are tight, while inRowBytes may include padding, which is skipped because p restarts
// from in on each row. rows may run on through slices, layers and faces. in and out must not
// overlap.
void convertKtxRows(const KtxPixelFormat& pixels, const unsigned char* in, int64_t inRowBytes, unsigned char* out,
                    int width, int64_t rows, bool swap) {
  const int64_t outRow = int64_t(width) * pixels.components * sampleBytes(pixels.type);
  for (int64_t y = 0; y < rows; ++y, in += inRowBytes, out += outRow) {
    const unsigned char* p = in;
    unsigned char* o = out;
    switch (pixels.packing) {
      case KtxPacking::none:
        std::memcpy(o, p, size_t(outRow));
        // Swaps in the output after the copy, in units of the sample size; single-byte samples
        // need no swap.
        if (swap && pixels.typeSize == 2) {
          for (int64_t i = 0; i < outRow; i += 2)
            std::swap(o[i], o[i + 1]);
        } else if (swap && pixels.typeSize == 4) {
          for (int64_t i = 0; i < outRow; i += 4) {
            std::swap(o[i], o[i + 3]);
            std::swap(o[i + 1], o[i + 2]);
          }
        }
        break;
      case KtxPacking::bgr:
        for (int x = 0; x < width; ++x, p += pixels.components, o += pixels.components) {
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
          if (pixels.components == 4)
            o[3] = p[3];
        }
        break;
      case KtxPacking::b10g11r11:
        for (int x = 0; x < width; ++x, p += 4, o += 12) {
          // Red is the low 11 bits, green the next 11 and blue the top 10, which leaves blue one
          // mantissa bit fewer.
          uint32_t v = word(p, swap);
          storeFloats(o, smallFloat(v & 0x7FF, 6), smallFloat((v >> 11) & 0x7FF, 6), smallFloat(v >> 22, 5));
        }
        break;
      case KtxPacking::e5b9g9r9:
        for (int x = 0; x < width; ++x, p += 4, o += 12) {
          uint32_t v = word(p, swap);
          // The three mantissas share the top 5 bits as exponent and have no implied leading 1; 15
          // is the bias and 9 the mantissa width. Exponent field 16 with mantissa 256 gives 256 *
          // 2^-8 = 1.0.
          int exponent = int(v >> 27) - 15 - 9;
          storeFloats(o, std::ldexp(float(v & 0x1FF), exponent), std::ldexp(float((v >> 9) & 0x1FF), exponent),
                      std::ldexp(float((v >> 18) & 0x1FF), exponent));
        }
        break;
      case KtxPacking::a2b10g10r10:
        for (int x = 0; x < width; ++x, p += 4, o += 8) {
          uint32_t v = word(p, swap);
          uint16_t samples[4];
          // Scales 10 bits to 16 with rounding, 511 being half the divisor: 512 becomes 32800 and
          // 1023 becomes 65535. The largest product still fits 32 bits.
          for (int c = 0; c < 3; ++c)
            samples[c] = uint16_t((((v >> (10 * c)) & 0x3FF) * 65535 + 511) / 1023);
          // Alpha has 2 bits, and 3 * 21845 = 65535, so the steps are exact.
          samples[3] = uint16_t((v >> 30) * 21845);
          std::memcpy(o, samples, sizeof samples);
        }
        break;
    }
  }
}

// Walks pairs of a 4-byte size followed by key, zero byte and value. Without an orientation key
// the origin stays top left; if the key is repeated, the last one counts.
bool readKtxKeyValues(const char* format, const unsigned char* block, int64_t length, bool swap, Origin& origin) {
  origin = Origin::topLeft;
  static const char key[] = "KTXorientation";
  for (int64_t at = 0; at < length;) {
    if (length - at < 4)
      return setError(Error::corrupt, "%s: key/value pair size cut short", format);
    // Held in 64 bits, so a size near 2^32 stays positive and fails the check below. A size of 0
    // still moves past its own 4 bytes, so the loop ends.
    int64_t size = word(block + at, swap);
    at += 4;
    if (size > length - at)
      return setError(Error::corrupt, "%s: key/value pair of %lld bytes past its block", format,
                      static_cast<long long>(size));
    // sizeof key counts the terminating zero, so a longer key that merely starts the same does not
    // match.
    if (size >= int64_t(sizeof key) && std::memcmp(block + at, key, sizeof key) == 0) {
      const unsigned char* value = block + at + sizeof key;
      // t is the index of the vertical direction: 1 in a value such as "ru", or just after "T="
      // when that is found. In "S=r,T=u" the T is at 4, so t is 6 and value[6] is 'u', bottom row
      // first.
      int64_t valueLength = size - int64_t(sizeof key), t = 1;
      for (int64_t i = 0; i + 2 < valueLength; ++i) {
        if (value[i] == 'T' && value[i + 1] == '=')
          t = i + 2;
      }
      origin = t < valueLength && value[t] == 'u' ? Origin::bottomLeft : Origin::topLeft;
    }
    // The padding after the last pair may be left out.
    at = std::min(length, at + (size + 3) / 4 * 4);
  }
  return true;
}

}  // namespace cellgl

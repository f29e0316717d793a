// DDS reader. Reads the magic "DDS " and, from the 124-byte surface description: dwFlags,
// dwHeight, dwWidth, dwPitchOrLinearSize (of uncompressed surfaces whose dwFlags hold
// DDSD_PITCH), dwMipMapCount, the pixel format's dwFlags, dwFourCC, dwRGBBitCount and the R, G,
// B, A masks, dwCaps and dwCaps2 (offsets in dds_format.h). The FourCC "DX10" adds a 20-byte
// extension: dxgiFormat, resourceDimension (1D, 2D, or 3D with dwDepth slices), miscFlag
// (TEXTURECUBE) and arraySize (above 1: a texture array; cube-flagged, of arraySize cubes).
// Surface data follows the headers.
//
// Legacy uncompressed surfaces: an 8-bit one fills the channel its 0xFF mask names (red, green or
// blue of three components) or is alpha alone; a 16-bit one scales its R, G and B masks to 0..255;
// 24 and 32-bit ones take their masks, or B, G, R (and A in 32 bits with the alpha flag) when they
// state none. Alpha is kept when the alpha flag is set and an alpha mask is stated. Mask bits
// beyond the pixel are dropped; masks that overlap or are not one run of bits are refused.
// DX10 R8 and R8G8 follow the 8-bit rule: three components, red alone or red and green.
//
// Float, 16-bit and packed formats (DXGI R32G32B32A32, R32G32B32, R16G16B16A16 and R32G32 float,
// R16G16B16A16 and R16G16 unorm, R10G10B10A2, R11G11B10, R16G16 float, R32, R16 float and unorm,
// R9G9B9E5; the legacy FourCC numbers 36 and 111 to 116) are copied as stored, every whole level
// of the chain, the packed ones as one 32-bit word a pixel; their rows are packed, or take the
// stated pitch at level 0. One and two channels are red and red-green data.
//
// Legacy uncompressed rows take the stated pitch at level 0 and width x bytes per pixel at the
// other levels when the file states a pitch (as every writer since DirectX 8 does); otherwise each
// row takes width x bytes per pixel made a multiple of 4. DX10 rows are packed, or take the stated
// pitch at level 0.
// Every surface must lie wholly inside the file: a file too short for the top level of an
// uncompressed surface, for level 0 of a compressed one or for any face of a cube map is refused.
// A compressed image keeps as many whole levels as the file holds, and its block is exactly the
// chain the upload walks, so the upload never reads past it. Nothing beyond
// loadLimits().maxImageBytes is allocated.
#include "cellgl/image/readers/dds_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "cellgl/error_state.h"
#include "cellgl/image/compressed_format.h"
#include "cellgl/image/dds_format.h"
#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/image/row_padding.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

// Wider or taller surfaces, and longer arrays, are refused before anything is allocated.
const uint32_t maxSide = 65536;
const uint32_t maxLayers = 65536;

// One channel of an uncompressed pixel: the run of mask bits, scaled to 0..255.
struct Channel {
  int shift = 0;
  uint32_t maxValue = 0;  // 0: no channel, the sample is 0
  int byteIndex = -1;     // the byte of the pixel that holds an 8-bit, byte-aligned channel

  Channel() = default;
  // mask is empty or one run of set bits.
  explicit Channel(uint32_t mask) {
    if (mask == 0)
      return;
    while (!(mask & (1u << shift)))
      ++shift;
    int bits = 0;
    while (shift + bits < 32 && (mask & (1u << (shift + bits))))
      ++bits;
    maxValue = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    if (bits == 8 && shift % 8 == 0)
      byteIndex = shift / 8;
  }

  uint8_t value(uint32_t v) const {
    if (maxValue == 0)
      return 0;
    return uint8_t(uint64_t((v >> shift) & maxValue) * 255 / maxValue);
  }
};

bool isOneRun(uint32_t mask) {
  uint32_t low = mask & (~mask + 1);  // the lowest set bit
  uint32_t filled = mask + low;       // clears the run; a second run leaves bits set
  return (filled & mask) == 0;
}

// The FourCC as text for messages, non-printing bytes shown as '?'.
std::string fourCCText(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = char((code >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

// Legacy FourCCs and the GL formats they hold.
struct FourCCFormat {
  uint32_t code;
  int format;
};
const FourCCFormat fourCCFormats[] = {
    {dds::fourCC("DXT1"), pixel::dxt1Rgb},
    {dds::fourCC("DXT3"), pixel::dxt3},
    {dds::fourCC("DXT5"), pixel::dxt5},
    {dds::fourCC("ATI1"), pixel::rgtc1},
    {dds::fourCC("BC4U"), pixel::rgtc1},
    {dds::fourCC("BC4S"), pixel::signedRgtc1},
    {dds::fourCC("ATI2"), pixel::rgtc2},
    {dds::fourCC("BC5U"), pixel::rgtc2},
    {dds::fourCC("BC5S"), pixel::signedRgtc2},
};

// DXGI formats read: block-compressed ones by their GL format, uncompressed ones by bits per
// pixel and R, G, B, A masks.
struct DxgiFormat {
  uint32_t code;
  int format;  // 0: uncompressed
  int bits;
  uint32_t masks[4];
};
const DxgiFormat dxgiFormats[] = {
    {70, pixel::dxt1Rgba, 0, {}},  // BC1 typeless, UNORM, UNORM_SRGB
    {71, pixel::dxt1Rgba, 0, {}},
    {72, pixel::srgbAlphaDxt1, 0, {}},
    {73, pixel::dxt3, 0, {}},  // BC2
    {74, pixel::dxt3, 0, {}},
    {75, pixel::srgbAlphaDxt3, 0, {}},
    {76, pixel::dxt5, 0, {}},  // BC3
    {77, pixel::dxt5, 0, {}},
    {78, pixel::srgbAlphaDxt5, 0, {}},
    {79, pixel::rgtc1, 0, {}},  // BC4 typeless, UNORM, SNORM
    {80, pixel::rgtc1, 0, {}},
    {81, pixel::signedRgtc1, 0, {}},
    {82, pixel::rgtc2, 0, {}},  // BC5
    {83, pixel::rgtc2, 0, {}},
    {84, pixel::signedRgtc2, 0, {}},
    {94, pixel::bptcUnsignedFloat, 0, {}},  // BC6H typeless, UF16, SF16
    {95, pixel::bptcUnsignedFloat, 0, {}},
    {96, pixel::bptcSignedFloat, 0, {}},
    {97, pixel::bptc, 0, {}},  // BC7 typeless, UNORM, UNORM_SRGB
    {98, pixel::bptc, 0, {}},
    {99, pixel::srgbBptc, 0, {}},
    {28, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}},  // R8G8B8A8 UNORM, UNORM_SRGB
    {29, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}},
    {87, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}},  // B8G8R8A8 UNORM, UNORM_SRGB
    {91, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}},
    {88, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}},  // B8G8R8X8 UNORM, UNORM_SRGB
    {93, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}},
    {61, 0, 8, {0xFF, 0, 0, 0}},      // R8 UNORM
    {49, 0, 16, {0xFF, 0xFF00, 0, 0}},  // R8G8 UNORM
};

// Uncompressed formats of samples wider than a byte, stored as GL takes them: R, G, B, A in
// memory order, or one packed 32-bit word a pixel. One and two channels are red and red-green
// data, not grey.
struct DeepFormat {
  uint32_t code;
  int components;
  SampleType type;
  int packed;  // the packed pixel format, or 0
};
const DeepFormat dxgiDeepFormats[] = {
    {2, 4, SampleType::f32, 0},    // R32G32B32A32_FLOAT
    {6, 3, SampleType::f32, 0},    // R32G32B32_FLOAT
    {10, 4, SampleType::f16, 0},   // R16G16B16A16_FLOAT
    {11, 4, SampleType::u16, 0},   // R16G16B16A16_UNORM
    {16, 2, SampleType::f32, 0},   // R32G32_FLOAT
    {24, 4, SampleType::u16, pixel::rgb10A2},     // R10G10B10A2_UNORM
    {26, 3, SampleType::f32, pixel::r11G11B10F},  // R11G11B10_FLOAT
    {34, 2, SampleType::f16, 0},   // R16G16_FLOAT
    {35, 2, SampleType::u16, 0},   // R16G16_UNORM
    {41, 1, SampleType::f32, 0},   // R32_FLOAT
    {54, 1, SampleType::f16, 0},   // R16_FLOAT
    {56, 1, SampleType::u16, 0},   // R16_UNORM
    {67, 3, SampleType::f32, pixel::rgb9E5},      // R9G9B9E5_SHAREDEXP
};
// The legacy FourCC field holding a Direct3D 9 format number.
const DeepFormat fourCCDeepFormats[] = {
    {36, 4, SampleType::u16, 0},   // A16B16G16R16
    {111, 1, SampleType::f16, 0},  // R16F
    {112, 2, SampleType::f16, 0},  // G16R16F
    {113, 4, SampleType::f16, 0},  // A16B16G16R16F
    {114, 1, SampleType::f32, 0},  // R32F
    {115, 2, SampleType::f32, 0},  // G32R32F
    {116, 4, SampleType::f32, 0},  // A32B32G32R32F
};

const DeepFormat* findDeepFormat(const DeepFormat* first, const DeepFormat* last, uint32_t code) {
  for (; first != last; ++first) {
    if (first->code == code)
      return first;
  }
  return nullptr;
}

}  // namespace

struct DdsReader::Header {
  uint32_t flags;
  int height;
  int width;
  uint32_t pitch;
  int mipMapCount;  // at least 1 and at most the full chain
  uint32_t pixelFlags;
  uint32_t fourCC;
  uint32_t bitCount;
  uint32_t masks[4];
  uint32_t caps;
  uint32_t caps2;
  bool dx10 = false;
  uint32_t dxgiFormat = 0;
  uint32_t miscFlag = 0;
  int arraySize = 1;  // DX10: layers (cubes of a cube-map array)
  int depth = 1;      // DX10 3D: slices
  bool volume = false;

  // Reads and checks the magic, the description and a DX10 extension, leaving the cursor at the
  // surface data; false, with the reason, for anything that is not a DDS file of a usable size.
  bool read(ByteCursor& cursor) {
    const unsigned char* bytes = cursor.take(dds::magicBytes);
    if (bytes == nullptr || std::memcmp(bytes, "DDS ", dds::magicBytes) != 0)
      return setError(Error::corrupt, "DDS: no \"DDS \" magic");
    bytes = cursor.take(dds::descriptionBytes);
    if (bytes == nullptr)
      return setError(Error::corrupt, "DDS: header cut short");
    bytes -= dds::magicBytes;  // offsets count from the start of the file
    flags = le32(bytes + dds::flagsAt);
    uint32_t h = le32(bytes + dds::heightAt);
    uint32_t w = le32(bytes + dds::widthAt);
    if (w < 1 || h < 1)
      return setError(Error::corrupt, "DDS: width or height 0");
    if (w > maxSide || h > maxSide)
      return setError(Error::overLimit, "DDS: %u x %u beyond %u pixels a side", w, h, maxSide);
    width = int(w);
    height = int(h);
    pitch = le32(bytes + dds::pitchAt);
    int32_t count = int32_t(le32(bytes + dds::mipMapCountAt));
    mipMapCount = std::min(std::max(count, 1), fullChainLevels(width, height));
    pixelFlags = le32(bytes + dds::pixelFlagsAt);
    fourCC = le32(bytes + dds::fourCCAt);
    bitCount = le32(bytes + dds::bitCountAt);
    for (int i = 0; i < 4; i++)
      masks[i] = le32(bytes + dds::masksAt + 4 * i);
    caps = le32(bytes + dds::capsAt);
    caps2 = le32(bytes + dds::caps2At);
    if (!isCompressed() || fourCC != dds::fourCC("DX10"))
      return true;

    const unsigned char* extension = cursor.take(dds::dx10Bytes);
    if (extension == nullptr)
      return setError(Error::corrupt, "DDS: DX10 header cut short");
    dx10 = true;
    dxgiFormat = le32(extension + dds::dxgiFormatAt);
    uint32_t dimension = le32(extension + dds::dimensionAt);
    miscFlag = le32(extension + dds::miscFlagAt);
    uint32_t arraySize = le32(extension + dds::arraySizeAt);
    if (dimension != dds::dimension2D && dimension != dds::dimension1D && dimension != dds::dimension3D)
      return setError(Error::corrupt, "DDS: DX10 resource dimension %u", dimension);
    if (arraySize == 0)
      return setError(Error::corrupt, "DDS: DX10 array size 0");
    if (arraySize > maxLayers)
      return setError(Error::overLimit, "DDS: %u layers beyond %u", arraySize, maxLayers);
    this->arraySize = int(arraySize);
    if (dimension == dds::dimension3D) {
      uint32_t d = le32(bytes + dds::depthAt);
      if (arraySize > 1 || (miscFlag & dds::miscTextureCube))
        return setError(Error::corrupt, "DDS: a DX10 3D texture of %u layers or cube-flagged", arraySize);
      if (d > maxSide)
        return setError(Error::overLimit, "DDS: %u slices beyond %u", d, maxSide);
      volume = true;
      depth = std::max(int(d), 1);
      mipMapCount = std::min(std::max(count, 1), fullChainLevels(std::max(width, height), depth));
    }
    return true;
  }

  bool hasPitch() const { return (flags & dds::flagPitch) != 0; }
  bool isCompressed() const { return (pixelFlags & dds::pixelFourCC) != 0; }
  bool hasAlphaPixels() const { return (pixelFlags & dds::pixelAlpha) != 0; }
  bool isCube() const {
    if (dx10)
      return (miscFlag & dds::miscTextureCube) != 0;
    return (flags & dds::flagCaps) && (caps & dds::capsComplex) && (caps & dds::capsTexture) &&
           (caps2 & dds::caps2CubeMap);
  }
  // The DX10 formats whose names end in _SRGB.
  bool isSrgb() const {
    static const uint32_t srgbFormats[] = {29, 72, 75, 78, 91, 93, 99};
    return dx10 && std::find(std::begin(srgbFormats), std::end(srgbFormats), dxgiFormat) != std::end(srgbFormats);
  }
  // A DX10 cube map holds all six faces; a legacy one the faces its bits name.
  bool hasFace(int face) const { return dx10 || (caps2 & dds::cubeFaceBits[face]) != 0; }
};

// How the pixels of a surface are stored: a block-compressed format, or uncompressed pixels of
// bytesPerPixel whose channels[0 .. components - 1] give the image's samples in order.
struct DdsReader::Layout {
  const CompressedFormat* block = nullptr;
  const DeepFormat* deep = nullptr;  // samples wider than a byte, copied as they are
  int components = 0;
  int bytesPerPixel = 0;
  Channel channels[4];

  // Finds the layout the header states; false, with the reason, for one not read here.
  bool read(const Header& header) {
    deep = header.dx10 ? findDeepFormat(std::begin(dxgiDeepFormats), std::end(dxgiDeepFormats), header.dxgiFormat)
           : header.isCompressed()
               ? findDeepFormat(std::begin(fourCCDeepFormats), std::end(fourCCDeepFormats), header.fourCC)
               : nullptr;
    if (deep != nullptr) {
      components = deep->components;
      bytesPerPixel = deep->packed != 0 ? 4 : deep->components * sampleBytes(deep->type);
      return true;
    }
    if (header.dx10) {
      for (const DxgiFormat& entry : dxgiFormats) {
        if (entry.code != header.dxgiFormat)
          continue;
        if (entry.format != 0)
          return compressed(entry.format);
        return uncompressed(entry.bits, entry.masks, entry.masks[3] != 0);
      }
      return setError(Error::unsupported, "DDS: DXGI format %u is not read", header.dxgiFormat);
    }
    if (header.isCompressed()) {
      for (const FourCCFormat& entry : fourCCFormats) {
        if (entry.code != header.fourCC)
          continue;
        bool alpha = entry.format == pixel::dxt1Rgb && header.hasAlphaPixels();
        return compressed(alpha ? pixel::dxt1Rgba : entry.format);
      }
      return setError(Error::unsupported, "DDS: FourCC \"%s\" is not read", fourCCText(header.fourCC).c_str());
    }
    return legacy(header);
  }

 private:
  bool compressed(int format) {
    block = findCompressedFormat(format);
    components = block->components;
    return true;
  }

  bool uncompressed(int bits, const uint32_t masks[4], bool alpha) {
    bytesPerPixel = bits / 8;
    components = alpha ? 4 : 3;
    for (int i = 0; i < components; ++i)
      channels[i] = Channel(masks[i]);
    return true;
  }

  bool legacy(const Header& header) {
    uint32_t bits = header.bitCount;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
      return setError(Error::unsupported, "DDS: uncompressed surfaces of %u bits are not read", bits);
    uint32_t pixelMask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    uint32_t masks[4];
    for (int i = 0; i < 4; ++i) {
      masks[i] = header.masks[i] & pixelMask;
      if (!isOneRun(masks[i]))
        return setError(Error::corrupt, "DDS: channel mask 0x%X is not one run of bits", masks[i]);
      for (int j = 0; j < i; ++j) {
        if (masks[i] & masks[j])
          return setError(Error::corrupt, "DDS: channel masks 0x%X and 0x%X overlap", masks[j], masks[i]);
      }
    }
    if (bits == 8) {
      bytesPerPixel = 1;
      for (int k = 0; k < 3; ++k) {
        if (masks[k] == 0xFF) {
          components = 3;
          channels[k] = Channel(0xFF);
          return true;
        }
      }
      if (masks[3] == 0xFF) {
        components = 1;
        channels[0] = Channel(0xFF);
        return true;
      }
      return setError(Error::unsupported, "DDS: 8-bit surface without a full channel mask");
    }
    if (bits == 16)
      return uncompressed(16, masks, false);
    if ((masks[0] | masks[1] | masks[2] | masks[3]) == 0) {
      masks[0] = 0xFF0000;
      masks[1] = 0xFF00;
      masks[2] = 0xFF;
      masks[3] = bits == 32 ? 0xFF000000u : 0;
    }
    return uncompressed(int(bits), masks, header.hasAlphaPixels() && masks[3] != 0);
  }
};

namespace {

// Bytes of one row of an uncompressed level w pixels wide.
int64_t rowBytesOf(const DdsReader::Header& header, int level, int w, int bytesPerPixel) {
  int64_t packed = int64_t(w) * bytesPerPixel;
  if (!header.dx10 && !header.hasPitch())
    return paddedRow(packed * 8);
  if (level == 0 && header.pitch > packed)
    return header.pitch;
  return packed;
}

// Copies whole-byte channels: out[i] = in[index[i]] for each of width pixels of step bytes. The
// two common orders get loops of their own, which the compiler turns into shuffles.
template <int components>
void copyChannels(const unsigned char* in, unsigned char* out, int width, int step, const int (&index)[4]) {
  const bool bgr = index[0] == 2 && index[1] == 1 && index[2] == 0 && (components == 3 || index[3] == 3);
  if (step == components && index[0] == 0 && index[1] == 1 && index[2] == 2 && (components == 3 || index[3] == 3)) {
    std::memcpy(out, in, size_t(width) * components);
  } else if (step == components && bgr) {
    for (int x = 0; x < width; ++x, in += components, out += components) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (components == 4)
        out[3] = in[3];
    }
  } else {
    for (int x = 0; x < width; ++x, in += step, out += components) {
      for (int i = 0; i < components; ++i)
        out[i] = in[index[i]];
    }
  }
}

// Turns one row of width pixels into samples.
void decodeRow(const DdsReader::Layout& layout, const unsigned char* in, unsigned char* out, int width) {
  const int c = layout.components, step = layout.bytesPerPixel;
  int index[4] = {-1, -1, -1, -1};
  bool whole = true;
  for (int i = 0; i < c; ++i) {
    index[i] = layout.channels[i].byteIndex;
    whole = whole && index[i] >= 0;
  }
  if (whole && c == 4)
    return copyChannels<4>(in, out, width, step, index);
  if (whole && c == 3)
    return copyChannels<3>(in, out, width, step, index);
  for (int x = 0; x < width; ++x, in += step, out += c) {
    uint32_t v = 0;
    for (int i = 0; i < step; ++i)
      v |= uint32_t(in[i]) << (8 * i);
    for (int i = 0; i < c; ++i)
      out[i] = layout.channels[i].value(v);
  }
}

// The top level of an uncompressed surface at the cursor as a new image, then past the rest of
// its mipmap chain, leaving the cursor at the next surface. Null, with the reason, when the level
// does not fit the file or the limit.
TextureImage* readDeepSurface(ByteCursor& cursor, const DdsReader::Header& header, const DdsReader::Layout& layout);

TextureImage* readSurface(ByteCursor& cursor, const DdsReader::Header& header, const DdsReader::Layout& layout) {
  if (layout.deep != nullptr)
    return readDeepSurface(cursor, header, layout);
  int width = header.width, height = header.height;
  int64_t rowBytes = rowBytesOf(header, 0, width, layout.bytesPerPixel);
  if (!imageFits("DDS", width, height, layout.components))
    return nullptr;
  const unsigned char* in = cursor.take(rowBytes * height);
  if (in == nullptr) {
    setError(Error::corrupt, "DDS: surface rows past the end of the file");
    return nullptr;
  }
  TextureImage* image = new TextureImage(width, height, layout.components);
  unsigned char* out = image->getData();
  if (out == nullptr) {
    delete image;
    setError(Error::outOfMemory, "DDS: no memory for an image of %d x %d pixels", width, height);
    return nullptr;
  }
  for (int r = 0; r < height; r++, in += rowBytes, out += size_t(width) * layout.components)
    decodeRow(layout, in, out, width);
  int w = width, h = height;
  for (int level = 1; level < header.mipMapCount; level++) {
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
    cursor.skip(rowBytesOf(header, level, w, layout.bytesPerPixel) * h);
  }
  image->setOrigin(Origin::topLeft);
  image->setSrgb(header.isSrgb());
  return image;
}

// Bytes of one row of a level w pixels wide of samples wider than a byte: packed, or the stated
// pitch at level 0.
int64_t deepRowBytes(const DdsReader::Header& header, int level, int w, int bytesPerPixel) {
  int64_t packed = int64_t(w) * bytesPerPixel;
  if (level == 0 && (header.dx10 || header.hasPitch()) && header.pitch > packed)
    return header.pitch;
  return packed;
}

// One and two-component samples wider than a byte are red and red-green, as DXGI names them.
void markDeepFormat(TextureImage& image, const DeepFormat& format) {
  image.setRedGreen(format.components <= 2);
  if (format.packed == 0 && format.components <= 2)
    image.setFormat(format.components == 1 ? pixel::red : pixel::rg);
}

// Every level of the chain at the cursor the file holds whole, as one image of samples wider
// than a byte, leaving the cursor past the chain the header states. Null, with the reason, when
// the top level does not fit the file or the chain the limit.
TextureImage* readDeepSurface(ByteCursor& cursor, const DdsReader::Header& header, const DdsReader::Layout& layout) {
  const int width = header.width, height = header.height, pixelBytes = layout.bytesPerPixel;
  if (!imageFits("DDS", width, height, pixelBytes))
    return nullptr;
  int levels = 0;
  int64_t fileBytes = 0, imageBytes = 0;
  for (int level = 0; level < header.mipMapCount; ++level) {
    int64_t w = std::max(width >> level, 1), h = std::max(height >> level, 1);
    int64_t stored = deepRowBytes(header, level, int(w), pixelBytes) * h;
    if (stored > cursor.remaining() - fileBytes)
      break;
    fileBytes += stored;
    imageBytes += w * h * pixelBytes;
    levels = level + 1;
  }
  if (levels == 0) {
    setError(Error::corrupt, "DDS: surface rows past the end of the file");
    return nullptr;
  }
  if (!bytesFit("DDS", width, height, imageBytes))
    return nullptr;
  const DeepFormat& format = *layout.deep;
  std::unique_ptr<TextureImage> image(
      format.packed != 0 ? new (std::nothrow) TextureImage(width, height, format.packed, levels, 1, 1)
                         : new (std::nothrow) TextureImage(width, height, format.components, format.type, levels));
  if (image == nullptr || image->getData() == nullptr) {
    setError(Error::outOfMemory, "DDS: no memory for an image of %d x %d pixels", width, height);
    return nullptr;
  }
  for (int level = 0; level < levels; ++level) {
    const int w = image->levelWidth(level), h = image->levelHeight(level);
    const int64_t rowBytes = deepRowBytes(header, level, w, pixelBytes), packed = int64_t(w) * pixelBytes;
    const unsigned char* in = cursor.take(rowBytes * h);
    unsigned char* out = image->surface(level);
    if (rowBytes == packed) {
      std::memcpy(out, in, size_t(packed * h));
      continue;
    }
    for (int y = 0; y < h; ++y, in += rowBytes, out += packed)
      std::memcpy(out, in, size_t(packed));
  }
  for (int level = levels; level < header.mipMapCount; ++level) {
    int w = std::max(width >> level, 1), h = std::max(height >> level, 1);
    cursor.skip(deepRowBytes(header, level, w, pixelBytes) * h);
  }
  markDeepFormat(*image, format);
  image->setOrigin(Origin::topLeft);
  return image.release();
}

// A compressed image of levels levels whose blocks are the next dataSize bytes at the cursor.
TextureImage* readBlocks(ByteCursor& cursor, const DdsReader::Header& header, int components, int format,
                         int levels, int64_t dataSize) {
  const unsigned char* in = cursor.take(dataSize);
  if (in == nullptr) {
    setError(Error::corrupt, "DDS: compressed data past the end of the file");
    return nullptr;
  }
  auto* image = new CompressedTextureImage(header.width, header.height, components, format, levels, int(dataSize));
  if (image->getData() == nullptr) {
    delete image;
    setError(Error::outOfMemory, "DDS: no memory for %lld bytes", static_cast<long long>(dataSize));
    return nullptr;
  }
  std::memcpy(image->getData(), in, size_t(dataSize));
  image->setOrigin(Origin::topLeft);
  image->setSrgb(header.isSrgb());
  return image;
}

// A DX10 array (arraySize above 1; cube-flagged, arraySize cubes) or 3D texture as one image
// of every layer, face and slice: compressed ones keep their levels, uncompressed ones level 0,
// samples wider than a byte copied as they are. The file holds each layer's faces, each face its
// chain, each level its slices.
TextureImage* readArray(ByteCursor& cursor, const DdsReader::Header& header, const DdsReader::Layout& layout) {
  const int faces = header.isCube() ? 6 : 1, surfaces = header.arraySize * faces;
  const int levels = layout.block != nullptr ? header.mipMapCount : 1;
  const bool deep = layout.deep != nullptr;
  auto sideOf = [](int side, int level) { return std::max(side >> level, 1); };
  auto rowBytes = [&](int level, int w) {
    return deep ? deepRowBytes(header, level, w, layout.bytesPerPixel) : rowBytesOf(header, level, w, layout.bytesPerPixel);
  };
  // Bytes of one image pixel: the stored pixel's where samples are kept as they are.
  const int pixelBytes = deep ? layout.bytesPerPixel : layout.components;
  // Stored bytes of one surface's chain, and of the levels kept.
  int64_t chain = 0, kept = 0;
  for (int level = 0; level < header.mipMapCount; ++level) {
    int w = sideOf(header.width, level), h = sideOf(header.height, level), d = sideOf(header.depth, level);
    int64_t stored = layout.block != nullptr ? levelBytes(*layout.block, w, h) * d : rowBytes(level, w) * h * d;
    int64_t image = layout.block != nullptr ? stored : int64_t(w) * h * d * pixelBytes;
    chain += stored;
    if (level < levels)
      kept += image;
  }
  if (kept > imageByteCeiling / surfaces) {
    setError(Error::overLimit, "DDS: %d surfaces of %d x %d x %d beyond the bytes a texture image may take",
             surfaces, header.width, header.height, header.depth);
    return nullptr;
  }
  if (!bytesFit("DDS", header.width, header.height, kept * surfaces))
    return nullptr;
  if (chain > cursor.remaining() / surfaces) {
    setError(Error::corrupt, "DDS: %d surfaces of %lld bytes past the end of the file", surfaces,
             static_cast<long long>(chain));
    return nullptr;
  }
  std::unique_ptr<TextureImage> image;
  if (layout.block != nullptr)
    image.reset(new CompressedTextureImage(header.width, header.height, layout.components, layout.block->format,
                                           levels, int(kept * surfaces), header.arraySize, faces, header.depth));
  else if (deep && layout.deep->packed != 0)
    image.reset(new TextureImage(header.width, header.height, layout.deep->packed, 1, header.arraySize, faces,
                                 header.depth));
  else
    image.reset(new TextureImage(header.width, header.height, layout.components,
                                 deep ? layout.deep->type : SampleType::u8, 1, header.arraySize, faces, header.depth));
  if (image->getData() == nullptr) {
    setError(Error::outOfMemory, "DDS: no memory for %lld bytes", static_cast<long long>(kept * surfaces));
    return nullptr;
  }
  for (int layer = 0; layer < header.arraySize; ++layer) {
    for (int face = 0; face < faces; ++face) {
      for (int level = 0; level < header.mipMapCount; ++level) {
        int w = sideOf(header.width, level), h = sideOf(header.height, level), d = sideOf(header.depth, level);
        if (layout.block != nullptr) {
          int64_t bytes = levelBytes(*layout.block, w, h) * d;
          std::memcpy(image->surface(level, layer, face), cursor.take(bytes), size_t(bytes));
          continue;
        }
        int64_t stride = rowBytes(level, w);
        const unsigned char* in = cursor.take(stride * h * d);
        if (level > 0)
          continue;
        unsigned char* out = image->surface(0, layer, face);
        const size_t outRow = size_t(w) * size_t(pixelBytes);
        for (int64_t row = 0; row < int64_t(h) * d; ++row, in += stride, out += outRow) {
          if (deep)
            std::memcpy(out, in, outRow);
          else
            decodeRow(layout, in, out, w);
        }
      }
    }
  }
  if (deep)
    markDeepFormat(*image, *layout.deep);
  image->setOrigin(Origin::topLeft);
  return image.release();
}

}  // namespace

TextureImage* DdsReader::load(MemoryFile* file) {
  ByteCursor cursor(*file, 0);
  Header header;
  Layout layout;
  if (!header.read(cursor) || !layout.read(header))
    return nullptr;
  if (header.arraySize > 1 || header.volume)
    return readArray(cursor, header, layout);
  if (layout.block == nullptr)
    return readSurface(cursor, header, layout);

  // Keep the whole levels the file holds; without level 0 there is no image.
  const int format = layout.block->format;
  int64_t top = levelBytes(*layout.block, header.width, header.height);
  if (!bytesFit("DDS", header.width, header.height, top))
    return nullptr;
  int levels = 0;
  int64_t dataSize = 0;
  for (int count = 1; count <= header.mipMapCount; count++) {
    int64_t size = CompressedTextureImage::chainSize(header.width, header.height, format, count);
    if (size < 0 || size > cursor.remaining())
      break;
    levels = count;
    dataSize = size;
  }
  if (levels == 0) {
    setError(Error::corrupt, "DDS: level 0 past the end of the file");
    return nullptr;
  }
  if (!bytesFit("DDS", header.width, header.height, dataSize))
    return nullptr;
  return readBlocks(cursor, header, layout.components, format, levels, dataSize);
}

bool DdsReader::loadCubemap(MemoryFile* file, TextureImage* faces[6]) {
  ByteCursor cursor(*file, 0);
  Header header;
  Layout layout;
  if (!header.read(cursor))
    return false;
  if (!header.isCube())
    return setError(Error::unsupported, "DDS: not a cube map");
  if (header.arraySize > 1)
    return setError(Error::unsupported, "DDS: a cube-map array of %d cubes, not one cube map", header.arraySize);
  if (!layout.read(header))
    return false;
  int present = 0;
  for (int i = 0; i < 6; i++)
    present += header.hasFace(i) ? 1 : 0;

  int64_t faceSize = 0, faceImage = 0;
  if (layout.block != nullptr) {
    faceSize = CompressedTextureImage::chainSize(header.width, header.height, layout.block->format,
                                                 header.mipMapCount);
    if (faceSize < 0)
      return setError(Error::overLimit, "DDS: cube face of %d x %d pixels is beyond the bytes a texture image may take",
                      header.width, header.height);
    faceImage = faceSize;
  } else {
    faceImage = int64_t(header.width) * header.height * (layout.deep != nullptr ? layout.bytesPerPixel : layout.components);
  }
  if (!bytesFit("DDS", header.width, header.height, faceImage * present))
    return false;

  TextureImage* made[6] = {};
  auto fail = [&made]() {
    for (TextureImage* face : made)
      delete face;
    return false;
  };
  // A legacy DXT1 cube map with the alpha flag keeps four components per face.
  int components = layout.components;
  if (!header.dx10 && layout.block != nullptr && layout.block->format == pixel::dxt1Rgba)
    components = 4;
  for (int i = 0; i < 6; i++) {
    if (!header.hasFace(i))
      continue;
    if (layout.block != nullptr)
      made[i] = readBlocks(cursor, header, components, layout.block->format, header.mipMapCount, faceSize);
    else
      made[i] = readSurface(cursor, header, layout);
    if (made[i] == nullptr)
      return fail();
  }
  std::copy(made, made + 6, faces);
  return true;
}

TextureImage* DdsReader::loadImage(MemoryFile* file) {
  ByteCursor cursor(*file, 0);
  Header header;
  if (!header.read(cursor))
    return nullptr;
  // Arrays (of cube maps too) and 3D textures come whole from load.
  if (!header.isCube() || header.arraySize > 1 || header.volume) {
    file->seek(0);
    return load(file);
  }
  TextureImage* faces[6] = {};
  file->seek(0);
  if (!loadCubemap(file, faces))
    return nullptr;
  std::unique_ptr<TextureImage> owned[6];
  for (int i = 0; i < 6; ++i)
    owned[i].reset(faces[i]);
  for (int i = 0; i < 6; ++i) {
    if (faces[i] == nullptr) {
      setError(Error::unsupported, "DDS: a cube map without all six faces");
      return nullptr;
    }
  }
  const TextureImage& first = *faces[0];
  // Faces of samples wider than a byte keep the whole levels every face holds.
  int levels = first.getLevels();
  for (const TextureImage* face : faces)
    levels = std::min(levels, face->getLevels());
  std::unique_ptr<TextureImage> cube;
  if (first.isCompressed())
    cube.reset(new CompressedTextureImage(first.getWidth(), first.getHeight(), first.getNumComponents(),
                                          first.getFormat(), first.getLevels(),
                                          int(CompressedTextureImage::chainSize(first.getWidth(), first.getHeight(),
                                                                                first.getFormat(), first.getLevels()) *
                                              6),
                                          1, 6));
  else if (pixel::isPacked(first.getFormat()))
    cube.reset(new TextureImage(first.getWidth(), first.getHeight(), first.getFormat(), levels, 1, 6));
  else
    cube.reset(new TextureImage(first.getWidth(), first.getHeight(), first.getNumComponents(), first.getSampleType(),
                                levels, 1, 6));
  if (cube->getData() == nullptr) {
    setError(Error::outOfMemory, "DDS: no memory for a cube map of %d x %d pixels", first.getWidth(),
             first.getHeight());
    return nullptr;
  }
  for (int level = 0; level < cube->getLevels(); ++level) {
    for (int face = 0; face < 6; ++face)
      std::memcpy(cube->surface(level, 0, face), faces[face]->surface(level), size_t(first.surfaceBytes(level)));
  }
  cube->setFormat(first.getFormat());
  cube->setOrigin(Origin::topLeft);
  cube->setSrgb(first.isSrgb());
  cube->setRedGreen(first.isRedGreen());
  return cube.release();
}

}  // namespace cellgl

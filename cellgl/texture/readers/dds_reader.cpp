// DDS reader. Reads the magic "DDS " and, from the 124-byte surface description (offsets from the
// start of the file): dwFlags (8), dwHeight (12), dwWidth (16), dwPitchOrLinearSize (20) of
// uncompressed surfaces whose dwFlags hold DDSD_PITCH, dwMipMapCount (28), the pixel
// format's dwFlags (80), dwFourCC (84), dwRGBBitCount (88) and the R, G, B, A masks (92..104),
// dwCaps (108) and dwCaps2 (112). Surface data starts at byte 128.
//
// Uncompressed rows take the stated pitch at level 0 and width x bytes per pixel at the other
// levels when the file states a pitch (as every writer since DirectX 8 does); otherwise each row
// takes width x bytes per pixel made a multiple of 4.
// Every surface must lie wholly inside the file: a file too short for the top level of an
// uncompressed surface, for level 0 of a compressed one or for any face of a cube map is refused.
// A compressed image keeps as many whole levels as the file holds, and its block is exactly the
// chain the upload walks, so the upload never reads past it.
#include "cellgl/texture/readers/dds_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

const uint32_t DDSD_CAPS = 0x1;
const uint32_t DDSD_PITCH = 0x8;
const uint32_t DDPF_ALPHAPIXELS = 0x1;
const uint32_t DDPF_FOURCC = 0x4;
const uint32_t DDSCAPS_COMPLEX = 0x8;
const uint32_t DDSCAPS_TEXTURE = 0x1000;
const uint32_t DDSCAPS2_CUBEMAP = 0x200;
const uint32_t cubeFaceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

const int headerBytes = 128;
// Wider or taller surfaces are refused before anything is allocated.
const uint32_t maxSide = 65536;

uint32_t fourCC(const char* text) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
         uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

int64_t roundUp4(int64_t n) {
  return (n + 3) & ~int64_t(3);
}

// Number of levels in a full chain down to 1 x 1.
int fullChainLevels(int width, int height) {
  int levels = 1;
  for (int side = std::max(width, height); side > 1; side /= 2)
    levels++;
  return levels;
}

int position(MemoryFile* file) {
  return file->seekCur(0);
}

// True when count more bytes follow the file position.
bool bytesRemain(MemoryFile* file, int64_t count) {
  return count <= int64_t(file->getLength()) - position(file);
}

struct CompressedFormat {
  int format;
  int blockBytes;
};

// The GL format and block size for a FourCC, or false for anything but DXT1, DXT3 and DXT5.
bool compressedFormat(uint32_t code, bool alphaPixels, CompressedFormat& out) {
  if (code == fourCC("DXT1")) {
    out = {alphaPixels ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8};
    return true;
  }
  if (code == fourCC("DXT3")) {
    out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16};
    return true;
  }
  if (code == fourCC("DXT5")) {
    out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16};
    return true;
  }
  return false;
}

// Shift and width of the run of set bits starting at a mask's lowest set bit, limited to the
// 16 bits a pixel has; both 0 for a mask of 0 or one above the pixel.
struct Channel {
  int shift = 0;
  uint32_t maxValue = 0;

  explicit Channel(uint32_t mask) {
    if ((mask & 0xFFFF) == 0)
      return;
    while (!(mask & (1u << shift)))
      shift++;
    int bits = 0;
    while (shift + bits < 16 && (mask & (1u << (shift + bits))))
      bits++;
    maxValue = (1u << bits) - 1;
  }

  uint8_t value(uint32_t v) const {
    if (maxValue == 0)
      return 0;
    return uint8_t(((v >> shift) & maxValue) * 255 / maxValue);
  }
};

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

  // Reads and checks the magic and the description; false for anything that is not a DDS file
  // with a usable size.
  bool read(MemoryFile* file) {
    unsigned char bytes[headerBytes];
    file->seek(0);
    if (file->getBytes(bytes, headerBytes) != headerBytes || std::memcmp(bytes, "DDS ", 4) != 0)
      return false;
    flags = le32(bytes + 8);
    uint32_t h = le32(bytes + 12);
    uint32_t w = le32(bytes + 16);
    if (w < 1 || h < 1 || w > maxSide || h > maxSide)
      return false;
    width = int(w);
    height = int(h);
    pitch = le32(bytes + 20);
    int32_t count = int32_t(le32(bytes + 28));
    mipMapCount = std::min(std::max(count, 1), fullChainLevels(width, height));
    pixelFlags = le32(bytes + 80);
    fourCC = le32(bytes + 84);
    bitCount = le32(bytes + 88);
    for (int i = 0; i < 4; i++)
      masks[i] = le32(bytes + 92 + 4 * i);
    caps = le32(bytes + 108);
    caps2 = le32(bytes + 112);
    return true;
  }

  bool hasPitch() const { return (flags & DDSD_PITCH) != 0; }
  bool isCompressed() const { return (pixelFlags & DDPF_FOURCC) != 0; }
  bool hasAlphaPixels() const { return (pixelFlags & DDPF_ALPHAPIXELS) != 0; }
};

namespace {

// Bytes of one row of an uncompressed level w pixels wide.
int64_t rowBytesOf(const DdsReader::Header& header, int level, int w, int bytesPerPixel) {
  int64_t packed = int64_t(w) * bytesPerPixel;
  if (!header.hasPitch())
    return roundUp4(packed);
  if (level == 0 && header.pitch > packed)
    return header.pitch;
  return packed;
}

// Checks that an uncompressed top level of rowBytes x height follows the position and that its
// image fits the ceiling.
bool surfaceFits(MemoryFile* file, int width, int height, int64_t rowBytes, int components) {
  return bytesRemain(file, rowBytes * height) && imageByteCount(width, height, components) > 0;
}

// Moves past levels 1 .. mipMapCount - 1 of an uncompressed chain; the seek stops at the end.
void skipMipChain(MemoryFile* file, const DdsReader::Header& header, int bytesPerPixel) {
  int w = header.width, h = header.height;
  for (int level = 1; level < header.mipMapCount; level++) {
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
    int64_t bytes = rowBytesOf(header, level, w, bytesPerPixel) * h;
    file->seekCur(int(std::min<int64_t>(bytes, file->getLength())));
  }
}

// The top level of an uncompressed surface of bytesPerPixel per pixel as a new image of
// components per pixel: decodeRow(in, out, width) turns each row of the file into width pixels.
// Then skips the rest of the chain. Null when the level does not fit the file or the ceiling.
template <class DecodeRow>
TextureImage* readRows(MemoryFile* file, const DdsReader::Header& header, int bytesPerPixel, int components,
                       DecodeRow decodeRow) {
  int width = header.width, height = header.height;
  int64_t rowBytes = rowBytesOf(header, 0, width, bytesPerPixel);
  if (!surfaceFits(file, width, height, rowBytes, components))
    return nullptr;
  TextureImage* image = new TextureImage(width, height, components);
  unsigned char* out = image->getData();
  if (out == nullptr) {
    delete image;
    return nullptr;
  }
  for (int r = 0; r < height; r++, out += size_t(width) * components) {
    decodeRow(file->getPtr(), out, width);
    file->seekCur(int(rowBytes));
  }
  skipMipChain(file, header, bytesPerPixel);
  return image;
}

}  // namespace

TextureImage* DdsReader::readSurface(MemoryFile* file, const Header& header) {
  if (header.bitCount == 32 && header.hasAlphaPixels())
    return readUncompressed(file, header, 4);
  if (header.bitCount == 24)
    return readUncompressed(file, header, 3);
  if (header.bitCount == 8) {
    for (int k = 0; k < 3; k++) {
      if (header.masks[k] == 0xFF)
        return readChannel8(file, header, k);
    }
    if (header.masks[3] == 0xFF)
      return readAlpha8(file, header);
    return nullptr;
  }
  if (header.bitCount == 16)
    return readMasked16(file, header);
  // 32-bit surfaces without an alpha flag and other bit counts have no defined layout here.
  return nullptr;
}

TextureImage* DdsReader::readUncompressed(MemoryFile* file, const Header& header, int c) {
  return readRows(file, header, c, c, [c](const unsigned char* in, unsigned char* out, int width) {
    for (int x = 0; x < width; x++, in += c, out += c) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (c == 4)
        out[3] = in[3];
    }
  });
}

TextureImage* DdsReader::readChannel8(MemoryFile* file, const Header& header, int k) {
  return readRows(file, header, 1, 3, [k](const unsigned char* in, unsigned char* out, int width) {
    std::memset(out, 0, size_t(width) * 3);
    for (int x = 0; x < width; x++, out += 3)
      out[k] = in[x];
  });
}

TextureImage* DdsReader::readAlpha8(MemoryFile* file, const Header& header) {
  return readRows(file, header, 1, 1, [](const unsigned char* in, unsigned char* out, int width) {
    std::memcpy(out, in, size_t(width));
  });
}

TextureImage* DdsReader::readMasked16(MemoryFile* file, const Header& header) {
  const Channel red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]);
  return readRows(file, header, 2, 3, [&](const unsigned char* in, unsigned char* out, int width) {
    for (int x = 0; x < width; x++, in += 2, out += 3) {
      uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8;
      out[0] = red.value(v);
      out[1] = green.value(v);
      out[2] = blue.value(v);
    }
  });
}

TextureImage* DdsReader::load(MemoryFile* file) {
  Header header;
  if (!header.read(file))
    return nullptr;
  if (!header.isCompressed())
    return readSurface(file, header);

  CompressedFormat format;
  if (!compressedFormat(header.fourCC, header.hasAlphaPixels(), format))
    return nullptr;
  int components = format.blockBytes == 8 ? 3 : 4;
  // Keep the whole levels the file holds; without level 0 there is no image.
  int64_t available = int64_t(file->getLength()) - headerBytes;
  int levels = 0;
  int64_t dataSize = 0;
  for (int count = 1; count <= header.mipMapCount; count++) {
    int64_t size = CompressedTextureImage::chainSize(header.width, header.height, format.format, count);
    if (size < 0 || size > available)
      break;
    levels = count;
    dataSize = size;
  }
  if (levels == 0)
    return nullptr;
  CompressedTextureImage* image = new CompressedTextureImage(
      header.width, header.height, components, format.format, levels, int(dataSize));
  if (image->getData() == nullptr) {
    delete image;
    return nullptr;
  }
  file->getBytes(image->getData(), int(dataSize));
  return image;
}

bool DdsReader::loadCubemap(MemoryFile* file, TextureImage* faces[6]) {
  Header header;
  if (!header.read(file))
    return false;
  int components = header.hasAlphaPixels() ? 4 : 3;
  if (!(header.flags & DDSD_CAPS) || (header.caps & DDSCAPS_COMPLEX) == 0 ||
      (header.caps & DDSCAPS_TEXTURE) == 0 || (header.caps2 & DDSCAPS2_CUBEMAP) == 0)
    return false;

  TextureImage* made[6] = {};
  auto fail = [&made]() {
    for (TextureImage* face : made)
      delete face;
    return false;
  };

  if (!header.isCompressed()) {
    for (int i = 0; i < 6; i++) {
      if (!(header.caps2 & cubeFaceBits[i]))
        continue;
      made[i] = readSurface(file, header);
      if (made[i] == nullptr)
        return fail();
    }
  } else {
    CompressedFormat format;
    if (!compressedFormat(header.fourCC, header.hasAlphaPixels(), format))
      return false;
    if (format.blockBytes == 16)
      components = 4;
    int levels = header.mipMapCount;
    int64_t faceSize = CompressedTextureImage::chainSize(header.width, header.height, format.format, levels);
    if (faceSize < 0)
      return false;
    for (int i = 0; i < 6; i++) {
      if (!(header.caps2 & cubeFaceBits[i]))
        continue;
      if (!bytesRemain(file, faceSize))
        return fail();
      made[i] = new CompressedTextureImage(header.width, header.height, components,
                                           format.format, levels, int(faceSize));
      if (made[i]->getData() == nullptr)
        return fail();
      file->getBytes(made[i]->getData(), int(faceSize));
    }
  }
  std::copy(made, made + 6, faces);
  return true;
}

}  // namespace cellgl

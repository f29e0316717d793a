// BMP reader: the 14-byte BITMAPFILEHEADER (bfType, bfOffBits) and an information header of 40,
// 52, 56, 108 (version 4) or 124 bytes (version 5), of which biSize, biWidth, biHeight, biPlanes,
// biBitCount, biCompression, biClrUsed and the channel masks are read; the colour table of B, G,
// R, reserved entries right after the information header (and the three or four masks a 40-byte
// header is followed by for bit fields), for up to 8 bits; then the pixel data at bfOffBits:
// uncompressed 1, 4, 8, 16, 24 and 32-bit rows padded to 4 bytes, a BI_RLE8 / BI_RLE4 stream, or
// 16 and 32-bit BI_BITFIELDS / BI_ALPHABITFIELDS pixels whose channels the masks place. Rows
// are bottom-up unless biHeight is negative; image row 0 is the picture's bottom row.
//
// The 40-byte header's colour table has 1 << biBitCount entries whatever biClrUsed says; the
// larger headers' tables have biClrUsed entries when it is between 1 and 1 << biBitCount. The
// 1-bit colour table is not used: set bits are white, clear bits black. 32-bit BI_RGB pixels keep
// their fourth byte as alpha; 16-bit BI_RGB pixels are 5-5-5. A masked channel narrower than 8
// bits has its bits repeated to fill 8 (5 bits abcde give abcdeabc), a wider one keeps its top
// 8; an alpha mask gives a fourth component. Masks that are not contiguous, overlap, lie beyond
// the pixel's bits or leave a colour without bits are refused, as are OS/2 headers (12, 16, 64
// bytes), 2 and 64 bits and the embedded JPEG and PNG compressions.

#include "cellgl/image/readers/bmp_reader.h"

#include <algorithm>
#include <cstring>

#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/image/row_padding.h"
#include "cellgl/resource/little_endian.h"

namespace cellgl {

namespace {

constexpr int fileHeaderSize = 14;
constexpr int infoHeaderSize = 40;
constexpr int colourTableOffset = fileHeaderSize + infoHeaderSize;
constexpr uint32_t rgbCompression = 0, rle8Compression = 1, rle4Compression = 2, bitFieldsCompression = 3,
                   alphaBitFieldsCompression = 6;

// A run-length stream can describe many pixels per byte (runs of 255, deltas, an early end of
// bitmap); a legitimate one rarely passes 128 per byte. Sizes beyond this are refused as lies.
constexpr int64_t rlePixelsPerByte = 1024;
constexpr int64_t rleMinPixels = 1 << 16;

// The channels of 32-bit BI_RGB pixels: B, G, R and the fourth byte as alpha.
constexpr uint32_t bgraMasks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

using Decode = RowTarget;

// Uncompressed rows of rowBytes each (height of them, in storage order); convert(bytes, out)
// turns the row at bytes into the image row at out. The caller has checked that the file holds
// them all.
template <class ConvertRow>
bool readRows(Decode& d, int64_t rowBytes, ConvertRow convert) {
  for (int r = 0; r < d.height; ++r) {
    const unsigned char* bytes = d.in.take(rowBytes);
    if (bytes == nullptr)
      return setError(Error::corrupt, "BMP: pixel data cut short");
    convert(bytes, d.rowOut(r));
  }
  return true;
}

bool readMono(Decode& d) {
  const int width = d.width;
  return readRows(d, paddedRow(width), [width](const unsigned char* bytes, unsigned char* out) {
    for (int x = 0; x < width; ++x, out += 3)
      out[0] = out[1] = out[2] = (bytes[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  });
}

bool readPal4(Decode& d) {
  const uint32_t* palette = d.palette;
  const int width = d.width;
  return readRows(d, paddedRow(int64_t(width) * 4), [palette, width](const unsigned char* bytes, unsigned char* out) {
    for (int x = 0; x < width; ++x, out += 3)
      putPacked<3>(out, palette[x & 1 ? bytes[x >> 1] & 0x0F : bytes[x >> 1] >> 4]);
  });
}

bool readPal8(Decode& d) {
  const uint32_t* palette = d.palette;
  const int width = d.width;
  return readRows(d, paddedRow(int64_t(width) * 8), [palette, width](const unsigned char* bytes, unsigned char* out) {
    indicesToColours<3>(bytes, out, width, palette);
  });
}

bool readRgb24(Decode& d) {
  const int width = d.width;
  return readRows(d, paddedRow(int64_t(width) * 24),
                  [width](const unsigned char* bytes, unsigned char* out) { bgrToRgb()(bytes, out, width); });
}

// One channel of a masked pixel: where its bits lie, how many there are, and (for fewer than 8)
// the 8-bit value of each of their values.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint8_t widened[128] = {};

  explicit Channel(uint32_t m = 0) : mask(m) {
    for (uint32_t rest = m; rest != 0 && (rest & 1) == 0; rest >>= 1)
      ++shift;
    for (uint32_t rest = m >> shift; rest & 1; rest >>= 1)
      ++bits;
    // Fewer than 8 bits are repeated to fill 8.
    for (uint32_t v = 0; bits > 0 && bits < 8 && v < (1u << bits); ++v) {
      int out = 0;
      for (int at = 8 - bits; at > -bits; at -= bits)
        out |= at >= 0 ? int(v << at) : int(v >> -at);
      widened[v] = uint8_t(out);
    }
  }
  bool contiguous() const { return mask == 0 || (mask >> shift) == (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1); }
  // Exactly one whole byte of the pixel.
  bool wholeByte() const { return bits == 8 && shift % 8 == 0; }

  // The channel's value widened or narrowed to 8 bits; absent when there is no mask.
  int value(uint32_t pixel, int absent) const {
    if (bits == 0)
      return absent;
    uint32_t v = (pixel & mask) >> shift;
    return bits >= 8 ? int(v >> (bits - 8)) : widened[v];
  }
};

// 32-bit pixels whose masks are whole bytes (as ImageMagick, Pillow and GIMP write them): each
// channel is one byte moved.
bool readByteMasked(Decode& d, const Channel* channels) {
  const int from[4] = {channels[0].shift / 8, channels[1].shift / 8, channels[2].shift / 8, channels[3].shift / 8};
  const PixelShuffle shuffle(4, d.components, from);
  const int width = d.width;
  return readRows(d, int64_t(width) * 4,
                  [&](const unsigned char* bytes, unsigned char* out) { shuffle(bytes, out, width); });
}

// 16 or 32-bit pixels whose channels the masks place (red, green, blue, alpha).
bool readMasked(Decode& d, int bitCount, const uint32_t* masks) {
  const Channel channels[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
  const Channel &r = channels[0], &g = channels[1], &b = channels[2], &a = channels[3];
  if (bitCount == 32 && r.wholeByte() && g.wholeByte() && b.wholeByte() && (a.mask == 0 || a.wholeByte()))
    return readByteMasked(d, channels);
  const int width = d.width, components = d.components, pixelBytes = bitCount / 8;
  int64_t rowBytes = bitCount == 16 ? paddedRow(int64_t(width) * 16) : int64_t(width) * 4;
  return readRows(d, rowBytes, [&](const unsigned char* bytes, unsigned char* out) {
    for (int x = 0; x < width; ++x, bytes += pixelBytes, out += components) {
      uint32_t v = pixelBytes == 2 ? le16(bytes) : le32(bytes);
      out[0] = uint8_t(r.value(v, 0));
      out[1] = uint8_t(g.value(v, 0));
      out[2] = uint8_t(b.value(v, 0));
      if (components == 4)
        out[3] = uint8_t(a.value(v, 255));
    }
  });
}

// Masks that each hold one run of bits, share none and stay within bitCount bits; red, green
// and blue each have bits.
bool validMasks(const uint32_t* masks, int bitCount) {
  uint32_t seen = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t m = masks[i];
    if (m == 0 && i < 3)
      return setError(Error::corrupt, "BMP: bit fields mask of %s is empty", i == 0 ? "red" : i == 1 ? "green" : "blue");
    if (!Channel(m).contiguous())
      return setError(Error::corrupt, "BMP: bit fields mask 0x%x is not contiguous", m);
    if (bitCount < 32 && (m >> bitCount) != 0)
      return setError(Error::corrupt, "BMP: bit fields mask 0x%x beyond %d bits", m, bitCount);
    if ((seen & m) != 0)
      return setError(Error::corrupt, "BMP: bit fields masks overlap in 0x%x", seen & m);
    seen |= m;
  }
  return true;
}

// Where a run-length stream writes: x and line stop at the image's edges, so pixels beyond the
// row and rows beyond the image are dropped, whatever the stream asks for. The image starts all
// zero: pixels the stream passes over stay so.
struct RleRow {
  Decode& d;
  int x = 0;
  int line = 0;

  bool full() const { return x >= d.width || line >= d.height; }
  void place(uint32_t pixel) {
    if (!full())
      putPacked<3>(d.rowOut(line) + size_t(x++) * 3, pixel);
  }
  void advance(int dx) { x = int(std::min<int64_t>(int64_t(x) + dx, d.width)); }
  void up(int dy) { line = int(std::min<int64_t>(int64_t(line) + dy, d.height)); }
};

bool rleCut() {
  return setError(Error::corrupt, "BMP: run-length data cut short");
}

// Shared by both encodings: fourBit selects nibble pixels.
bool readRle(Decode& d, bool fourBit) {
  RleRow out{d};
  for (;;) {
    int count = d.in.get();
    if (count < 0)
      return setError(Error::corrupt, "BMP: run-length data ends without an end of bitmap");
    if (count > 0) {
      int value = d.in.get();
      if (value < 0)
        return rleCut();
      if (!fourBit) {
        for (int i = 0; i < count && !out.full(); ++i)
          out.place(d.palette[value]);
      } else {
        for (int i = 0; i < count && !out.full(); ++i)
          out.place(d.palette[i & 1 ? value & 0x0F : value >> 4]);
      }
      continue;
    }
    int code = d.in.get();
    if (code < 0)
      return rleCut();
    if (code == 0) {
      out.up(1);
      out.x = 0;
    } else if (code == 1) {
      return true;
    } else if (code == 2) {
      int dx = d.in.get();
      int dy = d.in.get();
      if (dx < 0 || dy < 0)
        return rleCut();
      out.up(dy);
      out.advance(dx);
    } else if (!fourBit) {
      const unsigned char* bytes = d.in.take(code + (code & 1));
      if (bytes == nullptr)
        return rleCut();
      for (int i = 0; i < code && !out.full(); ++i)
        out.place(d.palette[bytes[i]]);
    } else {
      int byteCount = (code + 1) / 2;
      const unsigned char* bytes = d.in.take(byteCount + (byteCount & 1));
      if (bytes == nullptr)
        return rleCut();
      for (int i = 0; i < code && !out.full(); ++i)
        out.place(d.palette[i & 1 ? bytes[i >> 1] & 0x0F : bytes[i >> 1] >> 4]);
    }
  }
}

// Header sizes of formats this reader does not decode (OS/2 1.x and 2.x), as against sizes that
// belong to no format at all.
bool os2HeaderSize(uint32_t size) {
  return size == 12 || size == 16 || size == 64;
}

bool decodedHeaderSize(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool knownBitCount(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

// What the headers say, checked against the file: the bitmap's layout and where its data lies.
struct Layout : RowLayout {
  int bitCount = 0;
  uint32_t compression = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha of masked pixels
};

// The information header's fields, checked: size, signature, planes, bit count, compression.
bool readInfoHeader(const MemoryFile* file, Layout& out, uint32_t& infoSize, uint32_t& clrUsed, int32_t& biWidth,
                    int32_t& biHeight) {
  const unsigned char* header = readHeader("BMP", file, colourTableOffset);
  if (header == nullptr)
    return false;
  const unsigned char* info = header + fileHeaderSize;
  infoSize = le32(info);
  if (le16(header) != 0x4D42)
    return setError(Error::corrupt, "BMP: no BM signature");
  if (!decodedHeaderSize(infoSize))
    return setError(os2HeaderSize(infoSize) ? Error::unsupported : Error::corrupt,
                    "BMP: information header of %u bytes", infoSize);
  if (file->getLength() < int64_t(fileHeaderSize) + infoSize)
    return setError(Error::corrupt, "BMP: file shorter than its %u-byte information header", infoSize);
  biWidth = int32_t(le32(info + 4));
  biHeight = int32_t(le32(info + 8));
  int planes = le16(info + 12);
  int bitCount = le16(info + 14);
  uint32_t compression = le32(info + 16);
  clrUsed = le32(info + 32);
  if (planes != 1)
    return setError(Error::corrupt, "BMP: %d planes", planes);
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return setError(knownBitCount(bitCount) ? Error::unsupported : Error::corrupt, "BMP: %d bits per pixel",
                    bitCount);
  bool masked = compression == bitFieldsCompression || compression == alphaBitFieldsCompression;
  if (compression != rgbCompression && compression != rle8Compression && compression != rle4Compression &&
      !masked)
    return setError(compression == 4 || compression == 5 ? Error::unsupported : Error::corrupt,
                    "BMP: compression %u", compression);
  if (masked && bitCount != 16 && bitCount != 32)
    return setError(Error::corrupt, "BMP: bit fields with %d bits per pixel", bitCount);
  out.bitCount = bitCount;
  out.compression = compression;
  return true;
}

// The channel masks: in the larger headers, or after the 40-byte one (three, or four with
// alpha); 5-5-5 for 16-bit BI_RGB. tableOffset moves past masks that follow the header.
bool readMasks(const MemoryFile* file, uint32_t infoSize, Layout& out, int64_t& tableOffset) {
  bool masked = out.compression == bitFieldsCompression || out.compression == alphaBitFieldsCompression;
  if (masked) {
    // A larger header holds as many masks as it has room for (52 bytes: three).
    int count = infoSize > infoHeaderSize ? std::min<int>(4, int(infoSize - infoHeaderSize) / 4)
                : out.compression == alphaBitFieldsCompression ? 4
                                                               : 3;
    const unsigned char* at = file->getPtr(fileHeaderSize + infoHeaderSize);
    if (infoSize == infoHeaderSize) {
      ByteCursor after(*file, tableOffset);
      at = after.take(4 * count);
      if (at == nullptr)
        return setError(Error::corrupt, "BMP: bit fields masks cut short");
      tableOffset += 4 * count;
    }
    for (int i = 0; i < count; ++i)
      out.masks[i] = le32(at + 4 * i);
    return validMasks(out.masks, out.bitCount);
  }
  if (out.bitCount == 16) {
    const uint32_t rgb555[4] = {0x7C00, 0x03E0, 0x001F, 0};
    std::copy(rgb555, rgb555 + 4, out.masks);
  }
  return true;
}

// The colour table of a bitmap of up to 8 bits; entries the file does not set (run-length data
// over a deep bitmap) stay zero.
bool readColourTable(const MemoryFile* file, uint32_t infoSize, uint32_t clrUsed, int64_t tableOffset,
                     Layout& out) {
  if (out.bitCount > 8)
    return true;
  int64_t entries = int64_t(1) << out.bitCount;
  if (infoSize != infoHeaderSize && clrUsed > 0 && clrUsed < entries)
    entries = clrUsed;
  ByteCursor tableBytes(*file, tableOffset);
  const unsigned char* table = tableBytes.take(entries * 4);
  if (table == nullptr)
    return setError(Error::corrupt, "BMP: colour table cut short");
  for (int64_t i = 0; i < entries; ++i, table += 4)
    out.palette[i] = packRgba(table[2], table[1], table[0], 255);
  return true;
}

// The pixel data at bfOffBits, checked to hold every row, or for run-length data to be long
// enough to plausibly describe the image.
bool findPixelData(const MemoryFile* file, int64_t width, int64_t height, Layout& out) {
  uint32_t offBits = le32(file->getPtr(10));
  if (offBits >= uint32_t(file->getLength()))
    return setError(Error::corrupt, "BMP: pixel data offset %u past the end", offBits);
  int64_t available = file->getLength() - int64_t(offBits);
  bool runLength = out.compression == rle8Compression || out.compression == rle4Compression;
  if (!runLength) {
    int64_t rowBytes = out.bitCount == 32 ? width * 4 : paddedRow(width * out.bitCount);
    if (rowBytes * height > available)
      return setError(Error::corrupt, "BMP: pixel data cut short");
  } else if (width * height > std::max(rleMinPixels, available * rlePixelsPerByte)) {
    return setError(Error::corrupt, "BMP: run-length data of %lld bytes too short for %lld pixels",
                    static_cast<long long>(available), static_cast<long long>(width * height));
  }
  out.dataOffset = offBits;
  return true;
}

bool readLayout(const MemoryFile* file, Layout& out) {
  uint32_t infoSize = 0, clrUsed = 0;
  int32_t biWidth = 0, biHeight = 0;
  if (!readInfoHeader(file, out, infoSize, clrUsed, biWidth, biHeight))
    return false;
  int64_t tableOffset = fileHeaderSize + int64_t(infoSize);
  if (!readMasks(file, infoSize, out, tableOffset))
    return false;

  // A negative height is a top-down bitmap; run-length bitmaps are always bottom-up.
  bool topDown = biHeight < 0;
  int64_t width = biWidth;
  int64_t height = topDown ? -int64_t(biHeight) : int64_t(biHeight);
  if (topDown && (out.compression == rle8Compression || out.compression == rle4Compression))
    return setError(Error::corrupt, "BMP: run-length bitmap stored top-down");
  int components = (out.bitCount == 32 && out.compression == rgbCompression) || out.masks[3] != 0 ? 4 : 3;
  if (!imageFits("BMP", width, height, components))
    return false;
  if (!readColourTable(file, infoSize, clrUsed, tableOffset, out) || !findPixelData(file, width, height, out))
    return false;
  out.width = int(width);
  out.height = int(height);
  out.topDown = topDown;
  out.components = components;
  return true;
}

}  // namespace

TextureImage* BmpReader::load(MemoryFile* file) {
  Layout layout;
  if (!readLayout(file, layout))
    return nullptr;
  int bitCount = layout.bitCount;
  uint32_t compression = layout.compression;
  return decodeRows("BMP", *file, layout, [&](Decode& d) {
    if (compression == rle8Compression || compression == rle4Compression) {
      // Rows the stream never reaches (passed over by a delta, above the end of bitmap) are zero.
      std::memset(d.image.getData(), 0, size_t(d.width) * size_t(d.height) * size_t(layout.components));
      return readRle(d, compression == rle4Compression);
    }
    if (bitCount == 16 || compression != rgbCompression)
      return readMasked(d, bitCount, layout.masks);
    switch (bitCount) {
      case 1: return readMono(d);
      case 4: return readPal4(d);
      case 8: return readPal8(d);
      case 24: return readRgb24(d);
      default: return readMasked(d, 32, bgraMasks);
    }
  });
}

}  // namespace cellgl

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

using Decode = RowTarget;

// Uncompressed rows of rowBytes each (height of them, in storage order); pixelOf(bytes, x) is
// pixel x of the row at bytes. The caller has checked that the file holds them all.
template <class PixelOf>
bool readRows(Decode& d, int64_t rowBytes, PixelOf pixelOf) {
  for (int r = 0; r < d.height; ++r) {
    const unsigned char* bytes = d.in.take(rowBytes);
    if (bytes == nullptr)
      return setError(Error::corrupt, "BMP: pixel data cut short");
    for (int x = 0; x < d.width; ++x)
      d.row[x] = pixelOf(bytes, x);
    d.store(r);
  }
  return true;
}

bool readMono(Decode& d) {
  return readRows(d, paddedRow(d.width), [](const unsigned char* bytes, int x) {
    return (bytes[x >> 3] >> (7 - (x & 7))) & 1 ? packRgba(255, 255, 255, 255) : packRgba(0, 0, 0, 255);
  });
}

bool readPal4(Decode& d) {
  const uint32_t* palette = d.palette;
  return readRows(d, paddedRow(int64_t(d.width) * 4), [palette](const unsigned char* bytes, int x) {
    return palette[x & 1 ? bytes[x >> 1] & 0x0F : bytes[x >> 1] >> 4];
  });
}

bool readPal8(Decode& d) {
  const uint32_t* palette = d.palette;
  return readRows(d, paddedRow(int64_t(d.width) * 8),
                  [palette](const unsigned char* bytes, int x) { return palette[bytes[x]]; });
}

bool readRgb24(Decode& d) {
  return readRows(d, paddedRow(int64_t(d.width) * 24), [](const unsigned char* bytes, int x) {
    const unsigned char* p = bytes + size_t(x) * 3;
    return packRgba(p[2], p[1], p[0], 255);
  });
}

bool readRgb32(Decode& d) {
  return readRows(d, int64_t(d.width) * 4, [](const unsigned char* bytes, int x) {
    const unsigned char* p = bytes + size_t(x) * 4;
    return packRgba(p[2], p[1], p[0], p[3]);
  });
}

// One channel of a masked pixel: where its bits lie and how many there are.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    for (uint32_t rest = m; rest != 0 && (rest & 1) == 0; rest >>= 1)
      ++shift;
    for (uint32_t rest = m >> shift; rest & 1; rest >>= 1)
      ++bits;
  }
  bool contiguous() const { return mask == 0 || (mask >> shift) == (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1); }

  // The channel's value widened or narrowed to 8 bits; absent when there is no mask.
  int value(uint32_t pixel, int absent) const {
    if (bits == 0)
      return absent;
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
      return int(v >> (bits - 8));
    int out = 0;
    for (int at = 8 - bits; at > -bits; at -= bits)
      out |= at >= 0 ? int(v << at) : int(v >> -at);
    return out & 0xFF;
  }
};

// 16 or 32-bit pixels whose channels the masks place (red, green, blue, alpha).
bool readMasked(Decode& d, int bitCount, const uint32_t* masks) {
  const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  if (bitCount == 16) {
    return readRows(d, paddedRow(int64_t(d.width) * 16), [&](const unsigned char* bytes, int x) {
      uint32_t v = le16(bytes + size_t(x) * 2);
      return packRgba(r.value(v, 0), g.value(v, 0), b.value(v, 0), a.value(v, 255));
    });
  }
  return readRows(d, int64_t(d.width) * 4, [&](const unsigned char* bytes, int x) {
    uint32_t v = le32(bytes + size_t(x) * 4);
    return packRgba(r.value(v, 0), g.value(v, 0), b.value(v, 0), a.value(v, 255));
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

// The row being built by a run-length stream. x and line stop at the image's edges: pixels
// beyond the row and rows beyond the image are dropped, whatever the stream asks for. Only the
// part of the row that was written is cleared, so that a stream of empty rows costs little.
struct RleRow {
  Decode& d;
  int x = 0;
  int line = 0;
  int dirty = 0;  // pixels 0 .. dirty - 1 may be set

  bool full() const { return x >= d.width; }
  void place(uint32_t pixel) {
    if (x < d.width) {
      d.row[x++] = pixel;
      dirty = std::max(dirty, x);
    }
  }
  void advance(int dx) { x = int(std::min<int64_t>(int64_t(x) + dx, d.width)); }
  void finish() {
    if (line >= d.height)
      return;
    d.image.putLine(line, d.row);
    std::fill(d.row, d.row + dirty, 0);
    dirty = 0;
  }
  void up(int dy) { line = int(std::min<int64_t>(int64_t(line) + dy, d.height)); }
};

bool rleCut() {
  return setError(Error::corrupt, "BMP: run-length data cut short");
}

// Shared by both encodings: fourBit selects nibble pixels.
bool readRle(Decode& d, bool fourBit) {
  RleRow out{d};
  std::fill(d.row, d.row + d.width, 0);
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
      out.finish();
      out.up(1);
      out.x = 0;
    } else if (code == 1) {
      out.finish();
      return true;
    } else if (code == 2) {
      int dx = d.in.get();
      int dy = d.in.get();
      if (dx < 0 || dy < 0)
        return rleCut();
      if (dy > 0) {
        out.finish();
        out.up(dy);
      }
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

bool readLayout(const MemoryFile* file, Layout& out) {
  const unsigned char* header = readHeader("BMP", file, colourTableOffset);
  if (header == nullptr)
    return false;
  const unsigned char* info = header + fileHeaderSize;
  uint32_t infoSize = le32(info);
  if (le16(header) != 0x4D42)
    return setError(Error::corrupt, "BMP: no BM signature");
  if (!decodedHeaderSize(infoSize))
    return setError(os2HeaderSize(infoSize) ? Error::unsupported : Error::corrupt,
                    "BMP: information header of %u bytes", infoSize);
  if (file->getLength() < int64_t(fileHeaderSize) + infoSize)
    return setError(Error::corrupt, "BMP: file shorter than its %u-byte information header", infoSize);
  int32_t biWidth = int32_t(le32(info + 4));
  int32_t biHeight = int32_t(le32(info + 8));
  int planes = le16(info + 12);
  int bitCount = le16(info + 14);
  uint32_t compression = le32(info + 16);
  uint32_t clrUsed = le32(info + 32);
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

  // Masks: in the larger headers, or after the 40-byte one (three, or four with alpha).
  int64_t tableOffset = fileHeaderSize + int64_t(infoSize);
  if (masked) {
    // A larger header holds as many masks as it has room for (52 bytes: three).
    int count = infoSize > infoHeaderSize ? std::min<int>(4, int(infoSize - infoHeaderSize) / 4)
                                          : compression == alphaBitFieldsCompression ? 4 : 3;
    const unsigned char* at = info + 40;
    if (infoSize == infoHeaderSize) {
      ByteCursor after(*file, tableOffset);
      at = after.take(4 * count);
      if (at == nullptr)
        return setError(Error::corrupt, "BMP: bit fields masks cut short");
      tableOffset += 4 * count;
    }
    for (int i = 0; i < count; ++i)
      out.masks[i] = le32(at + 4 * i);
    if (!validMasks(out.masks, bitCount))
      return false;
  } else if (bitCount == 16) {
    const uint32_t rgb555[4] = {0x7C00, 0x03E0, 0x001F, 0};
    std::copy(rgb555, rgb555 + 4, out.masks);
  }

  // A negative height is a top-down bitmap; run-length bitmaps are always bottom-up.
  bool topDown = biHeight < 0;
  int64_t width = biWidth;
  int64_t height = topDown ? -int64_t(biHeight) : int64_t(biHeight);
  if (topDown && (compression == rle8Compression || compression == rle4Compression))
    return setError(Error::corrupt, "BMP: run-length bitmap stored top-down");
  int components = (bitCount == 32 && compression == rgbCompression) || out.masks[3] != 0 ? 4 : 3;
  if (!imageFits("BMP", width, height, components))
    return false;

  // Entries the file does not set (run-length data over a deep bitmap) stay zero.
  if (bitCount <= 8) {
    int64_t entries = int64_t(1) << bitCount;
    if (infoSize != infoHeaderSize && clrUsed > 0 && clrUsed < entries)
      entries = clrUsed;
    ByteCursor tableBytes(*file, tableOffset);
    const unsigned char* table = tableBytes.take(entries * 4);
    if (table == nullptr)
      return setError(Error::corrupt, "BMP: colour table cut short");
    for (int64_t i = 0; i < entries; ++i, table += 4)
      out.palette[i] = packRgba(table[2], table[1], table[0], 255);
  }

  uint32_t offBits = le32(header + 10);
  if (offBits >= uint32_t(file->getLength()))
    return setError(Error::corrupt, "BMP: pixel data offset %u past the end", offBits);
  int64_t available = file->getLength() - int64_t(offBits);
  bool runLength = compression == rle8Compression || compression == rle4Compression;
  if (!runLength) {
    int64_t rowBytes = bitCount == 32 ? width * 4 : paddedRow(width * bitCount);
    if (rowBytes * height > available)
      return setError(Error::corrupt, "BMP: pixel data cut short");
  } else if (width * height > std::max(rleMinPixels, available * rlePixelsPerByte)) {
    return setError(Error::corrupt, "BMP: run-length data of %lld bytes too short for %lld pixels",
                    static_cast<long long>(available), static_cast<long long>(width * height));
  }
  out.dataOffset = offBits;
  out.bitCount = bitCount;
  out.compression = compression;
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
      default: return readRgb32(d);
    }
  });
}

}  // namespace cellgl

// TGA reader: the 18-byte header (ID length, colour map type, image type, colour map length and
// entry size, width, height, pixel depth, descriptor bit 5 for top-origin rows), the colour map
// right after the image ID (used by image types 1 and 9, skipped by the others), then 8, 15/16,
// 24 or 32-bit pixels, raw (types 1, 2, 3) or in run-length packets (9, 10, 11) that may run
// across rows. Image row 0 is the picture's bottom row. 15/16-bit values keep their 5-bit
// channels 0..31 unscaled, bits 0-4 first; 32-bit colour map entries keep their file byte
// order; 8-bit images that are not colour-mapped use a grey ramp. At most 256 colour map entries are used; entries the file does not set are zero.

#include "cellgl/image/readers/tga_reader.h"

#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/little_endian.h"

namespace cellgl {

namespace {

constexpr int headerSize = 18;

uint32_t pixel16(int lo, int hi) {
  return packRgba(lo & 0x1F, ((hi & 0x03) << 3) | ((lo & 0xE0) >> 5), (hi & 0x7C) >> 2, 255);
}

struct Decode : RowTarget {
  int bytesPerPixel;

  uint32_t build(const unsigned char* p) const {
    switch (bytesPerPixel) {
      case 1: return palette[p[0]];
      case 2: return pixel16(p[0], p[1]);
      case 3: return packRgba(p[2], p[1], p[0], 255);
      default: return packRgba(p[2], p[1], p[0], p[3]);
    }
  }
};

bool readRaw(Decode& d) {
  int64_t rowBytes = int64_t(d.width) * d.bytesPerPixel;
  for (int r = 0; r < d.height; ++r) {
    const unsigned char* p = d.in.take(rowBytes);
    if (p == nullptr)
      return setError(Error::corrupt, "TGA: pixel data cut short");
    for (int x = 0; x < d.width; ++x, p += d.bytesPerPixel)
      d.row[x] = d.build(p);
    d.store(r);
  }
  return true;
}

bool readRle(Decode& d) {
  int x = 0, r = 0;
  for (;;) {
    int header = d.in.get();
    if (header < 0)
      return setError(Error::corrupt, "TGA: run-length data cut short");
    int count = (header & 0x7F) + 1;
    bool run = header & 0x80;
    uint32_t pixel = 0;
    for (int i = 0; i < count; ++i) {
      if (i == 0 || !run) {
        const unsigned char* p = d.in.take(d.bytesPerPixel);
        if (p == nullptr)
          return setError(Error::corrupt, "TGA: run-length data cut short");
        pixel = d.build(p);
      }
      d.row[x++] = pixel;
      if (x == d.width) {
        d.store(r);
        x = 0;
        if (++r == d.height)
          return true;
      }
    }
  }
}

// What the header says, checked against the file: the image's layout and where its pixels start.
struct Layout : RowLayout {
  int bytesPerPixel = 0;
  bool runLength = false;
};

bool readLayout(const MemoryFile* file, Layout& out) {
  const unsigned char* h = readHeader("TGA", file, headerSize);
  if (h == nullptr)
    return false;
  int idLength = h[0];
  bool hasMap = h[1] == 1;
  int imageType = h[2];
  int mapLength = le16(h + 5);
  int mapEntryBits = h[7];
  int depth = h[16];

  // Type 0 carries no image data: there is nothing to load.
  bool colourMapped = imageType == 1 || imageType == 9;
  if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10 &&
      imageType != 11)
    return setError(imageType == 0 || imageType == 32 || imageType == 33 ? Error::unsupported : Error::corrupt,
                    "TGA: image type %d", imageType);
  if (depth != 32 && depth != 24 && depth != 16 && depth != 15 && depth != 8)
    return setError(Error::corrupt, "TGA: pixel depth %d", depth);
  if (colourMapped && depth != 8)
    return setError(Error::unsupported, "TGA: colour-mapped image with %d-bit indices", depth);
  int entryBytes = (mapEntryBits + 7) / 8;
  if (colourMapped && mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
    return setError(Error::unsupported, "TGA: colour map entries of %d bits", mapEntryBits);
  out.width = le16(h + 12);
  out.height = le16(h + 14);
  out.components = depth == 32 || (colourMapped && mapEntryBits == 32) ? 4 : 3;
  out.bytesPerPixel = (depth + 7) / 8;
  out.topDown = h[17] & 0x20;
  out.runLength = imageType >= 9;
  if (!imageFits("TGA", out.width, out.height, out.components))
    return false;

  out.dataOffset = headerSize + idLength;
  if (colourMapped) {
    ByteCursor map(*file, out.dataOffset);
    const unsigned char* p = map.take(int64_t(mapLength) * entryBytes);
    if (p == nullptr)
      return setError(Error::corrupt, "TGA: colour map cut short");
    for (int i = 0; i < mapLength && i < 256; ++i, p += entryBytes) {
      if (entryBytes == 2)
        out.palette[i] = pixel16(p[0], p[1]);
      else if (entryBytes == 3)
        out.palette[i] = packRgba(p[2], p[1], p[0], 255);
      else
        out.palette[i] = packRgba(p[0], p[1], p[2], p[3]);
    }
  } else if (depth == 8) {
    for (int i = 0; i < 256; ++i)
      out.palette[i] = packRgba(i, i, i, i);
  }
  // A true-colour or grey image may still carry a colour map: it lies between the ID and the
  // pixels, unused.
  if (colourMapped || hasMap)
    out.dataOffset += int64_t(mapLength) * entryBytes;

  // Refuse sizes the remaining bytes cannot fill: a raw pixel takes bytesPerPixel bytes, a
  // packet of at most 128 pixels at least one more.
  int64_t available = file->getLength() - out.dataOffset;
  int64_t pixels = int64_t(out.width) * out.height;
  if (available <= 0 || (!out.runLength && pixels * out.bytesPerPixel > available) ||
      (out.runLength && (pixels + 127) / 128 * (out.bytesPerPixel + 1) > available))
    return setError(Error::corrupt, "TGA: pixel data cut short");
  return true;
}

}  // namespace

TextureImage* TgaReader::load(MemoryFile* file) {
  Layout layout;
  if (!readLayout(file, layout))
    return nullptr;
  return decodeRows("TGA", *file, layout, [&](RowTarget& target) {
    Decode d{target, layout.bytesPerPixel};
    return layout.runLength ? readRle(d) : readRaw(d);
  });
}

}  // namespace cellgl

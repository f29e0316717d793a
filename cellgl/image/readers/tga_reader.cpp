// TGA reader: the 18-byte header (ID length, colour map type, image type, colour map length and
// entry size, width, height, pixel depth, descriptor bit 5 for top-origin rows), the colour map
// right after the image ID (used by image types 1 and 9, skipped by the others), then 8, 15/16,
// 24 or 32-bit pixels, raw (types 1, 2, 3) or in run-length packets (9, 10, 11) that may run
// across rows. Image row 0 is the picture's bottom row. 15/16-bit values keep their 5-bit
// channels 0..31 unscaled, bits 0-4 first; 32-bit colour map entries keep their file byte
// order; 8-bit images that are not colour-mapped use a grey ramp. At most 256 colour map entries are used; entries the file does not set are zero.

#include "cellgl/image/readers/tga_reader.h"

#include <algorithm>

#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/little_endian.h"

namespace cellgl {

namespace {

constexpr int headerSize = 18;

uint32_t pixel16(int lo, int hi) {
  return packRgba(lo & 0x1F, ((hi & 0x03) << 3) | ((lo & 0xE0) >> 5), (hi & 0x7C) >> 2, 255);
}

void convert16(const unsigned char* in, unsigned char* out, int count) {
  for (int x = 0; x < count; ++x, in += 2, out += 3)
    putPacked<3>(out, pixel16(in[0], in[1]));
}

// The conversion of a file's pixels, chosen once per image: a byte shuffle for 24 and 32-bit
// pixels, a lookup for the others.
struct Decode : RowTarget {
  int bytesPerPixel;
  const PixelShuffle* shuffle;  // null for 8 and 16-bit pixels

  // count file pixels at in, as the image's pixels at out.
  void convert(const unsigned char* in, unsigned char* out, int count) const {
    if (shuffle != nullptr)
      (*shuffle)(in, out, count);
    else if (bytesPerPixel == 2)
      convert16(in, out, count);
    else if (components == 4)
      indicesToColours<4>(in, out, count, palette);
    else
      indicesToColours<3>(in, out, count, palette);
  }
};

bool readRaw(Decode& d) {
  int64_t rowBytes = int64_t(d.width) * d.bytesPerPixel;
  for (int r = 0; r < d.height; ++r) {
    const unsigned char* p = d.in.take(rowBytes);
    if (p == nullptr)
      return setError(Error::corrupt, "TGA: pixel data cut short");
    d.convert(p, d.rowOut(r), d.width);
  }
  return true;
}

// Packets may run across rows: each is split at the row ends. A raw packet is read and converted
// as one block, a run's pixel converted once and copied; the bytes of pixels past the image's
// last one are neither needed nor read.
bool readRle(Decode& d) {
  const int components = d.components;
  int x = 0, r = 0;
  unsigned char* out = d.rowOut(0);
  int64_t pixelsLeft = int64_t(d.width) * d.height;
  for (;;) {
    int header = d.in.get();
    if (header < 0)
      return setError(Error::corrupt, "TGA: run-length data cut short");
    int count = int(std::min<int64_t>((header & 0x7F) + 1, pixelsLeft));
    bool run = header & 0x80;
    const unsigned char* p = d.in.take(int64_t(run ? 1 : count) * d.bytesPerPixel);
    if (p == nullptr)
      return setError(Error::corrupt, "TGA: run-length data cut short");
    unsigned char pixel[4];
    if (run)
      d.convert(p, pixel, 1);
    pixelsLeft -= count;
    while (count > 0) {
      int n = std::min(count, d.width - x);
      if (run) {
        fillPixels(out + size_t(x) * components, pixel, components, n);
      } else {
        d.convert(p, out + size_t(x) * components, n);
        p += size_t(n) * d.bytesPerPixel;
      }
      count -= n;
      x += n;
      if (x == d.width) {
        x = 0;
        if (++r == d.height)
          return true;
        out = d.rowOut(r);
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
    const PixelShuffle* shuffle = layout.bytesPerPixel == 3 ? &bgrToRgb()
                                  : layout.bytesPerPixel == 4 ? &bgraToRgba()
                                                              : nullptr;
    Decode d{target, layout.bytesPerPixel, shuffle};
    return layout.runLength ? readRle(d) : readRaw(d);
  });
}

}  // namespace cellgl

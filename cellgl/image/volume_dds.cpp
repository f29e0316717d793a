// Volume DDS: "DDS " then the 124-byte surface description, little-endian 32-bit fields at file
// offsets 8 (flags, depth bit 0x800000), 12 (height), 16 (width), 24 (depth) and 80 (pixel format
// flags: alpha 0x1, four-character code 0x4); then depth x height rows of B, G, R(, A) texels,
// each row padded with zeros to a multiple of 4 bytes. Masks and bit count are written, not read.

#include "cellgl/image/volume_dds.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cellgl/error_state.h"
#include "cellgl/image/dds_format.h"
#include "cellgl/image/file_replacement.h"
#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/row_padding.h"
#include "cellgl/resource/little_endian.h"

namespace cellgl {

namespace {

const uint32_t volumeFlags =
    dds::flagCaps | dds::flagHeight | dds::flagWidth | dds::flagPixelFormat | dds::flagDepth;

// Stores the low byte first on hosts of either byte order, the layout le32 reads back: 0x00FF0000
// becomes the bytes 00 00 FF 00.
void putU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Copies count texels of components bytes, exchanging bytes 0 and 2 of each (RGB <-> BGR).
void swapRedBlue(unsigned char* dst, const unsigned char* src, int count, int components) {
  // The two buffers must not overlap: dst[0] is overwritten before src[0] is read, so an in-place
  // call would lose a channel. Swapping twice gives back the input, which is why reading and
  // writing share this loop.
  for (int i = 0; i < count; ++i) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    // With three components src[3] belongs to the next texel, or lies past the end of the row
    // after the last one.
    if (components == 4)
      dst[3] = src[3];
    dst += components;
    src += components;
  }
}

}  // namespace

VolumeImage::~VolumeImage() {
  free(data);
}

// Works in three stages: header checks, size checks against the load limit and the file, then a
// row-by-row copy into a fresh buffer. The volume is touched only after the last check that can
// fail.
bool readVolumeDds(MemoryFile* file, VolumeImage& volume) {
  if (file == nullptr)
    return setError(Error::invalidArgument, "volume DDS: no file");
  ByteCursor cursor(*file, 0);
  const unsigned char* start = cursor.take(dds::headerBytes);
  if (start == nullptr || std::memcmp(start, "DDS ", dds::magicBytes) != 0)
    return setError(Error::corrupt, start == nullptr ? "volume DDS: header cut short" : "volume DDS: no \"DDS \" magic");
  uint32_t flags = le32(start + dds::flagsAt);
  uint32_t pixelFlags = le32(start + dds::pixelFlagsAt);
  if ((pixelFlags & dds::pixelFourCC) != 0)
    return setError(Error::unsupported, "volume DDS: compressed volumes are not read");
  if ((flags & dds::flagDepth) == 0)
    return setError(Error::unsupported, "volume DDS: no depth (not a volume file)");
  uint64_t width = le32(start + dds::widthAt);
  uint64_t height = le32(start + dds::heightAt);
  uint64_t depth = le32(start + dds::depthAt);
  int components = (pixelFlags & dds::pixelAlpha) != 0 ? 4 : 3;
  // Zero extents have to go first, because the checks below divide by products of these values.
  if (width == 0 || height == 0 || depth == 0)
    return setError(Error::corrupt, "volume DDS: width, height or depth 0");

  // Checked step by step, so that no product overflows.
  uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(loadLimits().maxImageBytes, 0));
  // A 32-bit width times at most 4 stays below 2^34, so this product fits in 64 bits.
  uint64_t texelRow = width * static_cast<uint64_t>(components);
  // Each test runs only if the one before it passed, so texelRow * height is at most limit when it
  // is used as a divisor. With a limit of 100 and 5 RGB texels per row, texelRow is 15, height may
  // reach 100 / 15 = 6, and then depth may reach 100 / 90 = 1.
  if (texelRow > limit || height > limit / texelRow || depth > limit / (texelRow * height))
    return setError(Error::overLimit, "volume DDS: %llu x %llu x %llu texels beyond the limit of %llu bytes",
                    static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                    static_cast<unsigned long long>(depth), static_cast<unsigned long long>(limit));
  // paddedRow is given bits, hence the factor 8: 5 RGB texels are 15 bytes or 120 bits, and take
  // 16 bytes in the file.
  uint64_t rowBytes = static_cast<uint64_t>(paddedRow(static_cast<int64_t>(texelRow) * 8));
  uint64_t available = static_cast<uint64_t>(cursor.remaining());
  // Same stepwise division, now with padded rows against the bytes left after the header. It
  // ensures the take below asks for no more than remains; extra bytes after the last row are
  // accepted.
  if (rowBytes > available || height > available / rowBytes || depth > available / (rowBytes * height))
    return setError(Error::corrupt, "volume DDS: rows past the end of the file");
  const unsigned char* row = cursor.take(static_cast<int64_t>(rowBytes * height * depth));

  // Sized from texelRow, not rowBytes, since the image in memory carries no padding.
  unsigned char* pixels = static_cast<unsigned char*>(malloc(texelRow * height * depth));
  if (pixels == nullptr)
    return setError(Error::outOfMemory, "volume DDS: no memory for %llu bytes",
                    static_cast<unsigned long long>(texelRow * height * depth));
  unsigned char* out = pixels;
  // Slices follow one another without gaps, so a single loop covers the rows of the whole volume.
  // The source steps by the padded size and the target by the tight one, 16 and 15 bytes in the
  // example above.
  for (uint64_t r = 0; r < height * depth; ++r) {
    swapRedBlue(out, row, static_cast<int>(width), components);
    row += rowBytes;
    out += texelRow;
  }
  // The old pixels are released only now, so an earlier failure return leaves the caller's image
  // intact.
  free(volume.data);
  volume.data = pixels;
  volume.width = static_cast<int>(width);
  volume.height = static_cast<int>(height);
  volume.depth = static_cast<int>(depth);
  volume.components = components;
  return true;
}

// Expects data tightly packed in R, G, B(, A) order, height * depth rows without padding; the
// padding is added here, one row at a time.
bool saveVolumeDds(int width, int height, int depth, int components, const unsigned char* data,
                   const char* fileName) {
  if (fileName == nullptr)
    return setError(Error::io, "saveVolumeDds: no file name");
  if ((components != 3 && components != 4) || width <= 0 || height <= 0 || depth <= 0 ||
      data == nullptr) {
    setError(Error::unsupported, "a volume DDS holds 3 or 4 components and at least one texel, "
             "not %d x %d x %d of %d", width, height, depth, components);
    prefixError(fileName);
    return false;
  }
  // Widened before multiplying: 1000000000 texels of 4 bytes would overflow an int.
  uint64_t texelRow = static_cast<uint64_t>(width) * components;
  uint64_t rowBytes = static_cast<uint64_t>(paddedRow(static_cast<int64_t>(texelRow) * 8));

  // Zero-filled, so header fields not set below are written as 0.
  unsigned char header[dds::headerBytes] = {};
  std::memcpy(header, "DDS ", dds::magicBytes);
  putU32(header + dds::sizeAt, dds::descriptionBytes);
  putU32(header + dds::flagsAt, volumeFlags);
  putU32(header + dds::heightAt, static_cast<uint32_t>(height));
  putU32(header + dds::widthAt, static_cast<uint32_t>(width));
  putU32(header + dds::depthAt, static_cast<uint32_t>(depth));
  putU32(header + dds::pixelFormatBytesAt, dds::pixelFormatBytes);
  // The alpha flag is what readVolumeDds uses to choose between 4 and 3 bytes per texel, so it
  // must agree with components.
  putU32(header + dds::pixelFlagsAt, components == 4 ? dds::pixelRgb | dds::pixelAlpha : dds::pixelRgb);
  putU32(header + dds::bitCountAt, static_cast<uint32_t>(8 * components));
  // The masks describe a texel read as a little-endian number: blue is byte 0 and red is byte 2,
  // which puts red at 0x00FF0000.
  putU32(header + dds::masksAt, 0x00FF0000);
  putU32(header + dds::masksAt + 4, 0x0000FF00);
  putU32(header + dds::masksAt + 8, 0x000000FF);
  putU32(header + dds::masksAt + 12, components == 4 ? 0xFF000000 : 0);
  putU32(header + dds::capsAt, dds::capsComplex | dds::capsTexture);
  putU32(header + dds::caps2At, dds::caps2Volume);

  // One row buffer serves the whole file. swapRedBlue writes just the texel bytes, so the padding
  // at the end keeps the zeros from calloc.
  unsigned char* row = static_cast<unsigned char*>(calloc(rowBytes, 1));
  if (row == nullptr) {
    setError(Error::outOfMemory, "no memory for a row of %llu bytes",
             static_cast<unsigned long long>(rowBytes));
    prefixError(fileName);
    return false;
  }
  FileReplacement out(fileName);
  bool ok = out.write(header, sizeof header);
  uint64_t rows = static_cast<uint64_t>(height) * static_cast<uint64_t>(depth);
  // Stops at the first failed write.
  for (uint64_t r = 0; ok && r < rows; ++r) {
    swapRedBlue(row, data, width, components);
    ok = out.write(row, rowBytes);
    data += texelRow;
  }
  free(row);
  // The commit is reached only if the header and all rows were written.
  return ok && out.commit();
}

}  // namespace cellgl

#pragma once
// What the image readers share around their pixel loops: the fixed header at the start of the
// file, the size check against the load limits (the decoder's own working memory counted), and
// for the readers that decode rows themselves, the image, where each file row goes in it, the
// row converters from the files' byte orders, and the clean-up when decoding fails. Every
// refusal sets the calling thread's reason.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cellgl/error.h"
#include "cellgl/error_state.h"
#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/texture_image.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

// The first size bytes of file, or null (corrupt) when the file is shorter.
inline const unsigned char* readHeader(const char* format, const MemoryFile* file, int size) {
  if (file == nullptr || file->getLength() < size) {
    setError(Error::corrupt, "%s: file shorter than its %d-byte header", format, size);
    return nullptr;
  }
  return file->getPtr(0);
}

// True when bytes, plus workBytes the decoder allocates beside them, fit
// loadLimits().maxImageBytes: bytes are all a width x height image takes (every face of a cube
// map, every level of a chain). Otherwise false with overLimit.
inline bool bytesFit(const char* format, int64_t width, int64_t height, int64_t bytes, int64_t workBytes = 0) {
  int64_t limit = loadLimits().maxImageBytes;
  if (workBytes > limit || bytes > limit - workBytes)
    return setError(Error::overLimit, "%s: image of %lld x %lld pixels needs %lld bytes, above the limit of %lld",
                    format, static_cast<long long>(width), static_cast<long long>(height),
                    static_cast<long long>(bytes + workBytes), static_cast<long long>(limit));
  return true;
}

// True when width x height x components bytes, plus workBytes the decoder allocates beside the
// image, fit loadLimits().maxImageBytes and the ceiling of a texture image. Otherwise false:
// corrupt for a side that is not positive, overLimit for a size beyond either bound.
inline bool imageFits(const char* format, int64_t width, int64_t height, int components, int64_t workBytes = 0) {
  if (width <= 0 || height <= 0)
    return setError(Error::corrupt, "%s: image of %lld x %lld pixels", format, static_cast<long long>(width),
                    static_cast<long long>(height));
  int64_t bytes = imageByteCount(width, height, components);
  if (bytes < 0)
    return setError(Error::overLimit, "%s: image of %lld x %lld pixels is beyond the bytes a texture image may take",
                    format, static_cast<long long>(width), static_cast<long long>(height));
  return bytesFit(format, width, height, bytes, workBytes);
}

// What a row-decoding reader learns from its headers: the image's size and row order, where
// its pixel data starts, and the colours its indices name (entries the file does not set are
// zero).
struct RowLayout {
  int width = 0;
  int height = 0;
  int components = 0;
  bool topDown = false;  // the file's first row is the top of the picture
  int64_t dataOffset = 0;
  uint32_t palette[256] = {};  // packRgba values
};

// The image being filled: each file row is decoded from the bytes at in straight into its row
// of the image.
struct RowTarget {
  TextureImage& image;
  int width;
  int height;
  int components;
  bool topDown;
  ByteCursor in;
  const uint32_t* palette;

  // The image row that file row r (in storage order) fills: image row 0 is the picture's bottom.
  unsigned char* rowOut(int r) {
    size_t y = size_t(topDown ? height - 1 - r : r);
    return image.getData() + y * size_t(width) * size_t(components);
  }
};

// Stores the first components bytes of the packed pixel p (R, G, B, A) at out.
template <int components>
inline void putPacked(unsigned char* out, uint32_t p) {
  out[0] = uint8_t(p);
  if (components > 1) {
    out[1] = uint8_t(p >> 8);
    out[2] = uint8_t(p >> 16);
  }
  if (components > 3)
    out[3] = uint8_t(p >> 24);
}

// count 32-bit little-endian file pixels whose four channels are whole bytes: image byte c
// takes the pixel's bits shifts[c] to shifts[c] + 7. The shifts are the same for every pixel,
// which lets the compiler work on several pixels at once.
template <int components>
inline void shuffleBytes(const unsigned char* in, unsigned char* out, int count, const int* shifts) {
  const int r = shifts[0], g = shifts[1], b = shifts[2], a = components > 3 ? shifts[3] : 0;
  for (int x = 0; x < count; ++x, in += 4, out += components) {
    uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    uint32_t p = ((v >> r) & 0xFF) | ((v >> g) & 0xFF) << 8 | ((v >> b) & 0xFF) << 16;
    if (components > 3)
      p |= ((v >> a) & 0xFF) << 24;
    putPacked<components>(out, p);
  }
}

// B, G, R, A file pixels as R, G, B, A.
inline void bgraToRgba(const unsigned char* in, unsigned char* out, int count) {
  static const int shifts[4] = {16, 8, 0, 24};
  shuffleBytes<4>(in, out, count, shifts);
}

// B, G, R file pixels as R, G, B.
inline void bgrToRgb(const unsigned char* in, unsigned char* out, int count) {
  for (int x = 0; x < count; ++x, in += 3, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

// count one-byte indices as the palette's colours.
template <int components>
inline void indicesToColours(const unsigned char* in, unsigned char* out, int count, const uint32_t* palette) {
  for (int x = 0; x < count; ++x, out += components)
    putPacked<components>(out, palette[in[x]]);
}

// count copies of the pixel of components bytes at pixel.
inline void fillPixels(unsigned char* out, const unsigned char* pixel, int components, int count) {
  if (components == 4) {
    uint32_t p;
    std::memcpy(&p, pixel, 4);
    for (int x = 0; x < count; ++x, out += 4)
      std::memcpy(out, &p, 4);
  } else {
    for (int x = 0; x < count; ++x, out += components)
      std::memcpy(out, pixel, size_t(components));
  }
}

// Checks the size, allocates the image and runs decode(RowTarget&) over the data from
// layout.dataOffset on; decode returns false with the reason set when the data is bad. The
// image when decode succeeds, else null with everything released.
template <class Decode>
TextureImage* decodeRows(const char* format, const MemoryFile& file, const RowLayout& layout, Decode&& decode) {
  int width = layout.width, height = layout.height;
  if (!imageFits(format, width, height, layout.components))
    return nullptr;
  std::unique_ptr<TextureImage> image(new (std::nothrow) TextureImage(width, height, layout.components));
  if (image == nullptr || image->getData() == nullptr) {
    setError(Error::outOfMemory, "%s: no memory for an image of %d x %d pixels", format, width, height);
    return nullptr;
  }
  RowTarget target{*image, width, height, layout.components, layout.topDown, ByteCursor(file, layout.dataOffset),
                   layout.palette};
  if (!decode(target))
    return nullptr;
  return image.release();
}

}  // namespace cellgl

#pragma once
// What the image readers share around their pixel loops: the fixed header at the start of the
// file, the size check against the load limits (the decoder's own working memory counted), and
// for the readers that decode rows themselves, the image, where each file row goes in it, the
// row converters from the files' byte orders, and the clean-up when decoding fails. Every
// refusal sets the calling thread's reason.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Pixels of inBytes (3 or 4) bytes become pixels of outBytes (3 or 4) bytes: byte c of each image
// pixel is byte from[c] of its file pixel. Made once per image; where SSSE3 is there, four
// pixels at a time go through one byte shuffle.
class PixelShuffle {
 public:
  PixelShuffle(int inBytes, int outBytes, const int* from) : inBytes(inBytes), outBytes(outBytes) {
    for (int c = 0; c < outBytes; ++c)
      this->from[c] = from[c];
    for (int i = 0; i < 16; ++i)
      order[i] = char(0x80);
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < outBytes; ++c)
        order[k * outBytes + c] = char(k * inBytes + from[c]);
    }
  }

  // Converts count pixels from in to out, reading and writing only their bytes.
  void operator()(const unsigned char* in, unsigned char* out, int count) const {
    int done = 0;
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
      done = blocks(in, out, count);
#endif
    in += size_t(done) * size_t(inBytes);
    out += size_t(done) * size_t(outBytes);
    for (int x = done; x < count; ++x, in += inBytes, out += outBytes) {
      for (int c = 0; c < outBytes; ++c)
        out[c] = in[from[c]];
    }
  }

 private:
#if defined(__x86_64__) || defined(__i386__)
  // The pixels done four at a time: every block whose 16-byte load and store stay within the
  // count pixels.
  __attribute__((target("ssse3"))) int blocks(const unsigned char* in, unsigned char* out, int count) const {
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
    const int n = std::min(whole(count, inBytes), whole(count, outBytes));
    for (int b = 0; b < n; ++b, in += 4 * inBytes, out += 4 * outBytes) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, mask));
    }
    return n * 4;
  }

  // Blocks of four pixels of `bytes` bytes whose 16 bytes end within count pixels.
  static int whole(int count, int bytes) {
    int64_t total = int64_t(count) * bytes;
    return total < 16 ? 0 : int((total - 16) / (4 * bytes) + 1);
  }
#endif

  int inBytes;
  int outBytes;
  int from[4] = {};
  alignas(16) char order[16];
};

// B, G, R file pixels as R, G, B, and B, G, R, A ones as R, G, B, A.
inline const PixelShuffle& bgrToRgb() {
  static const int from[3] = {2, 1, 0};
  static const PixelShuffle shuffle(3, 3, from);
  return shuffle;
}

inline const PixelShuffle& bgraToRgba() {
  static const int from[4] = {2, 1, 0, 3};
  static const PixelShuffle shuffle(4, 4, from);
  return shuffle;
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

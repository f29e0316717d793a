#pragma once
// What the image readers share around their pixel loops: the fixed header at the start of the
// file, the size check against the load limits (the decoder's own working memory counted), and
// for the readers that assemble rows of packed pixels, the image, its row buffer and the
// clean-up when decoding fails. Every refusal sets the calling thread's reason.

#include <cstdint>
#include <cstdlib>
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

// What a row-assembling reader learns from its headers: the image's size and row order, where
// its pixel data starts, and the colours its indices name (entries the file does not set are
// zero).
struct RowLayout {
  int width = 0;
  int height = 0;
  int components = 0;
  bool topDown = false;  // the file's first row is the top of the picture
  int64_t dataOffset = 0;
  uint32_t palette[256] = {};
};

// The image being filled: each file row is built in row from the bytes at in, then stored.
struct RowTarget {
  TextureImage& image;
  uint32_t* row;
  int width;
  int height;
  bool topDown;
  ByteCursor in;
  const uint32_t* palette;

  // File row r (in storage order) goes to its place in the bottom-up image.
  void store(int r) { image.putLine(topDown ? height - 1 - r : r, row); }
};

// Checks the size, allocates the image and a row of width packed pixels, and runs
// decode(RowTarget&) over the data from layout.dataOffset on; decode returns false with the
// reason set when the data is bad. The image when decode succeeds, else null with everything
// released.
template <class Decode>
TextureImage* decodeRows(const char* format, const MemoryFile& file, const RowLayout& layout, Decode&& decode) {
  int width = layout.width, height = layout.height;
  if (!imageFits(format, width, height, layout.components, int64_t(width) * int64_t(sizeof(uint32_t))))
    return nullptr;
  std::unique_ptr<TextureImage> image(new (std::nothrow) TextureImage(width, height, layout.components));
  std::unique_ptr<uint32_t, decltype(&std::free)> row(
      static_cast<uint32_t*>(std::calloc(size_t(width), sizeof(uint32_t))), &std::free);
  if (image == nullptr || image->getData() == nullptr || row == nullptr) {
    setError(Error::outOfMemory, "%s: no memory for an image of %d x %d pixels", format, width, height);
    return nullptr;
  }
  RowTarget target{*image, row.get(), width, height, layout.topDown, ByteCursor(file, layout.dataOffset),
                   layout.palette};
  if (!decode(target))
    return nullptr;
  return image.release();
}

}  // namespace cellgl

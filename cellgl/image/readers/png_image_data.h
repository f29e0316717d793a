#pragma once
// The image data of a non-interlaced PNG decoded without libpng's row calls: the IDAT chunks
// (each CRC checked) are inflated by zlib into a band of filtered rows at a time, and each row
// is unfiltered straight into its row of the image (the file's first row into the image's last).
// libpng inflates one row per zlib call, which keeps zlib off its fast path and copies every
// row into zlib's window; over bands the inflate runs nearly as in one call.

#include <cstddef>
#include <cstdint>

#include "cellgl/image/texture_image.h"

namespace cellgl {

// How an unfiltered file row becomes an image row.
enum class PngRowStore {
  copy,          // the file's samples are the image's
  greyOnly,      // 8-bit grey with alpha: the grey samples only
  swapSamples,   // 16-bit samples: big-endian in the file, native in the image
};

struct PngRowLayout {
  uint32_t height = 0;
  size_t fileRowBytes = 0;  // one row's samples in the file, without its filter byte
  int pixelBytes = 1;       // bytes of one pixel in the file, the filters' unit
  PngRowStore store = PngRowStore::copy;
};

// Decodes the rows from the image data that starts with the chunk at offset `at` of the file.
// The image's rows must be layout.height rows of the stored size. Returns false with the reason
// set on a damaged file; on success *end is the offset just past the chunk that held the end of
// the last row. Image data after the last row is not inflated.
bool readPngImageData(const unsigned char* file, size_t length, size_t at, const PngRowLayout& layout,
                      TextureImage& image, size_t* end);

// Reverses the filter of one row (filter 0 to 4; false for any other): out from the filtered
// bytes in and the unfiltered row above, prev (null for the first row). bytes is a whole number
// of pixels of pixelBytes (1, 2, 3, 4, 6 or 8; false for any other).
bool unfilterPngRow(int filter, unsigned char* out, const unsigned char* in, const unsigned char* prev,
                    size_t bytes, int pixelBytes);

}  // namespace cellgl

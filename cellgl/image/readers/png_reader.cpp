// PNG reader over libpng, fed from the memory file by pngReadData. Reads the IHDR fields (width,
// height, bit depth, colour type) and PLTE for palette images; the library checks every chunk.
//
// load: libpng's own transformations bring every file to one byte per sample before the rows arrive:
// 16-bit samples are scaled to 8 bits, 1, 2 and 4-bit greyscale is scaled up to 0..255, 1, 2 and
// 4-bit palette indices are unpacked to one byte each, and greyscale with alpha keeps its grey
// sample (like plain greyscale, one component; the alpha is dropped). Transparency chunks are
// not applied. loadKeepingDepth keeps what the file stores instead: a 16-bit file's 16 bits (in native
// byte order), grey with alpha (8 or 16-bit) as two components, and a tRNS colour of a 16-bit
// grey or RGB file as an alpha channel; other files come as load gives them. Library errors and warnings are not printed:
// messages are the caller's; a library error becomes the reason, with the library's own text.
//
// The image and the library's working memory share loadLimits().maxImageBytes. Only IHDR, PLTE,
// IDAT and IEND are read: every ancillary chunk (text, profiles, unknown ones) is skipped
// unread, so it costs neither memory nor inflation. Once the last row has arrived, what is left
// of the image data is not inflated: the remaining chunks are only checked to be whole, with
// their CRCs, up to IEND.
//
// libpng reads the header chunks of every file. Non-interlaced files of 8-bit samples, and
// 16-bit ones whose samples are kept as stored, then have their image data inflated and
// unfiltered without libpng (png_image_data.h), since libpng inflates one row per zlib call;
// palette, interlaced, 1 to 4-bit files and those libpng transforms go through its rows.
#include "cellgl/image/readers/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>
#include <zlib.h>

#include "cellgl/error_state.h"
#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/png_image_data.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/deflate_bound.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

// png_longjmp values: a failure, or the end of the rows (see pngReadData).
const int failed = 1;
const int rowsDone = 2;

struct ReadState {
  const unsigned char* next;
  size_t remaining;
  int64_t rowsLeft;        // rows libpng has still to decode, over all interlace passes
  uint32_t colors[256];    // a palette image's colours; indices the palette does not hold give black
};

// Once the last row is decoded, libpng goes on inflating what is left of the image data, up to
// the end of the stream, before it returns that row. Its next read for more is answered by
// jumping back: the rows are all in place by then.
void pngReadData(png_structp png, png_bytep data, size_t length) {
  ReadState* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->rowsLeft == 0)
    png_longjmp(png, rowsDone);
  if (state->remaining < length)
    png_error(png, "file cut short");
  std::memcpy(data, state->next, length);
  state->next += length;
  state->remaining -= length;
}

void pngError(png_structp png, png_const_charp text) {
  // Nothing here may need a destructor: the jump skips it.
  bool memory = std::strstr(text, "memory") != nullptr || std::strstr(text, "Memory") != nullptr;
  bool tooLarge = std::strstr(text, "too large") != nullptr || std::strstr(text, "exceeds") != nullptr;
  setError(memory ? Error::outOfMemory : tooLarge ? Error::overLimit : Error::corrupt, "PNG: %s", text);
  png_longjmp(png, failed);
}

// Runs for each row libpng decodes, before the row is stored: counts the rows down.
void countRow(png_structp png, png_row_infop, png_bytep) {
  static_cast<ReadState*>(png_get_io_ptr(png))->rowsLeft--;
}

// The rows libpng decodes: every pass of an interlaced image that holds pixels.
int64_t rowsDecoded(uint32_t width, uint32_t height, bool interlaced) {
  if (!interlaced)
    return height;
  int64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(width, pass) > 0)
      rows += PNG_PASS_ROWS(height, pass);
  }
  return rows;
}

// Stores one row of palette indices as row y of the image.
void storeIndices(TextureImage& image, const unsigned char* in, int y, const uint32_t* colors) {
  int width = image.getWidth();
  indicesToColours<3>(in, image.getData() + size_t(y) * size_t(width) * 3, width, colors);
}

// After the last row, the chunks from the one libpng is inside (it has read up to position)
// to IEND are checked whole, and critical ones by their CRC, as libpng's own end would; the
// image data left in them is not inflated. Ancillary chunks with a bad CRC are ignored, as
// libpng ignores them.
bool checkChunksAfterRows(const unsigned char* bytes, size_t length, size_t position) {
  size_t at = 8;
  while (length - at >= 12) {
    uint32_t size = bigEndian32(bytes + at);
    if (size > length - at - 12)
      return setError(Error::corrupt, "PNG: chunk cut short after the image data");
    const unsigned char* type = bytes + at + 4;
    size_t end = at + 12 + size;
    if (end > position) {
      bool critical = (type[0] & 0x20) == 0;
      uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), type, size + 4));
      if (critical && crc != bigEndian32(bytes + at + 8 + size))
        return setError(Error::corrupt, "PNG: %.4s: CRC error", reinterpret_cast<const char*>(type));
      if (std::memcmp(type, "IEND", 4) == 0)
        return true;
    }
    at = end;
  }
  return setError(Error::corrupt, "PNG: no IEND chunk");
}

void pngWarning(png_structp, png_const_charp) {}

int componentsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 1;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 0;
  }
}

// One decoding: the library's structures and everything allocated after the recovery point,
// released at the end whichever way the decoding ends. The members the decoding changes after
// the recovery point are volatile: they are read again after a jump back.
struct Decoding {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TextureImage* volatile image = nullptr;
  png_bytep* volatile rows = nullptr;
  unsigned char* volatile indices = nullptr;
  ReadState state = {};
  bool keepDepth = false;
};

// What the header says, after the transformations: every sample one byte.
struct Shape {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  bool palette = false;
  bool interlaced = false;
  bool deep = false;       // 16-bit samples kept
  bool greyAlpha = false;  // grey with alpha kept as two components
  int64_t rowBytes = 0;  // one row as libpng delivers it: indices for a palette image
};

[[noreturn]] void fail(Decoding& d) {
  png_longjmp(d.png, failed);
}

// Reads up to the image data, with every ancillary chunk skipped unread and no chunk allowed
// more than the limit.
void readInfo(Decoding& d) {
  png_set_read_fn(d.png, &d.state, pngReadData);
  // Every chunk's CRC is still checked; the zlib checksum over the same data only costs time.
  png_set_option(d.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_chunk_cache_max(d.png, 1);
  png_set_chunk_malloc_max(d.png, static_cast<png_alloc_size_t>(loadLimits().maxImageBytes));
  if (d.keepDepth) {
    static const png_byte transparency[] = "tRNS";
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_AS_DEFAULT, transparency, 1);
  }
  png_read_info(d.png, d.info);
}

// The header's image, checked against the limits (with the library's working memory) and
// against what a file of this length can inflate to.
Shape checkSize(Decoding& d, int length) {
  Shape shape;
  shape.width = png_get_image_width(d.png, d.info);
  shape.height = png_get_image_height(d.png, d.info);
  const int colorType = png_get_color_type(d.png, d.info);
  shape.components = componentsOf(colorType);
  const int64_t fileRowBytes = static_cast<int64_t>(png_get_rowbytes(d.png, d.info));
  if (shape.components == 0) {
    setError(Error::corrupt, "PNG: colour type %d", colorType);
    fail(d);
  }
  shape.palette = colorType == PNG_COLOR_TYPE_PALETTE;
  shape.interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
  shape.deep = d.keepDepth && png_get_bit_depth(d.png, d.info) == 16;
  shape.greyAlpha = d.keepDepth && colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
  if (shape.greyAlpha || (shape.deep && png_get_valid(d.png, d.info, PNG_INFO_tRNS)))
    shape.components++;
  const int sampleSize = shape.deep ? 2 : 1;
  shape.rowBytes = int64_t(shape.width) * (shape.palette ? 1 : shape.components) * sampleSize;
  // libpng's own rows (the current and the previous one) and the row pointers; a palette image
  // adds its indices (one row, or all of them when interlaced).
  int64_t work = 2 * (std::max(fileRowBytes, shape.rowBytes) + 1) + int64_t(sizeof(png_bytep)) * shape.height;
  if (shape.palette)
    work += shape.interlaced ? shape.rowBytes * shape.height : shape.rowBytes;
  if (!imageFits("PNG", shape.width, shape.height, shape.components * sampleSize, work))
    fail(d);
  if (fileRowBytes * shape.height > maxDeflateRatio * length) {
    setError(Error::corrupt, "PNG: %lld bytes of rows from a file of %d bytes",
             static_cast<long long>(fileRowBytes * shape.height), length);
    fail(d);
  }
  return shape;
}

// The library's transformations that bring every sample to one byte (see the top of the file),
// and the row count.
void setTransforms(Decoding& d, const Shape& shape) {
  const int bitDepth = png_get_bit_depth(d.png, d.info);
  const int colorType = png_get_color_type(d.png, d.info);
  if (shape.deep) {
    if (colorType != PNG_COLOR_TYPE_GRAY_ALPHA && png_get_valid(d.png, d.info, PNG_INFO_tRNS))
      png_set_tRNS_to_alpha(d.png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_swap(d.png);
#endif
  } else if (bitDepth == 16) {
    png_set_scale_16(d.png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(d.png);
  if (shape.palette && bitDepth < 8)
    png_set_packing(d.png);
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA && !shape.greyAlpha)
    png_set_strip_alpha(d.png);
  png_set_interlace_handling(d.png);
  png_set_read_user_transform_fn(d.png, countRow);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != size_t(shape.rowBytes)) {
    setError(Error::corrupt, "PNG: rows of %zu bytes after the transformations", png_get_rowbytes(d.png, d.info));
    fail(d);
  }
}

void allocate(Decoding& d, const Shape& shape, bool rowPointers) {
  d.image = new (std::nothrow) TextureImage(int(shape.width), int(shape.height), shape.components,
                                            shape.deep ? SampleType::u16 : SampleType::u8, 1);
  // Grey stays grey as stored (16 bits, or with its alpha); load's 8-bit path keeps the one
  // component alpha.
  const int colorType = png_get_color_type(d.png, d.info);
  if (d.image != nullptr && (shape.deep || shape.greyAlpha) &&
      (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA))
    d.image->setFormat(shape.components == 1 ? pixel::luminance : pixel::luminanceAlpha);
  if (rowPointers)
    d.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * shape.height));
  if (shape.palette)
    d.indices =
        static_cast<unsigned char*>(std::malloc(size_t(shape.interlaced ? shape.rowBytes * shape.height : shape.rowBytes)));
  if (d.image == nullptr || d.image->getData() == nullptr || (rowPointers && d.rows == nullptr) ||
      (shape.palette && d.indices == nullptr)) {
    setError(Error::outOfMemory, "PNG: no memory for an image of %u x %u pixels", shape.width, shape.height);
    fail(d);
  }
}

// A palette image's colours; indices the palette does not hold give black.
void readPalette(Decoding& d) {
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(d.png, d.info, &entries, &count) & PNG_INFO_PLTE) {
    for (int i = 0; i < count && i < 256; i++)
      d.state.colors[i] = packRgba(entries[i].red, entries[i].green, entries[i].blue, 0);
  }
}

// Where every file row, unfiltered, is an image row as it is or nearly (the grey samples of
// 8-bit grey with alpha, 16-bit samples in native order), the rows are decoded without libpng:
// non-interlaced files of 8-bit samples, and 16-bit ones kept without a tRNS alpha to add.
bool directLayout(const Decoding& d, const Shape& shape, PngRowLayout* layout) {
  const int bitDepth = png_get_bit_depth(d.png, d.info);
  const int colorType = png_get_color_type(d.png, d.info);
  if (shape.interlaced || shape.palette)
    return false;
  layout->height = shape.height;
  layout->fileRowBytes = png_get_rowbytes(d.png, d.info);
  layout->pixelBytes = png_get_channels(d.png, d.info) * bitDepth / 8;
  if (bitDepth == 8 && colorType == PNG_COLOR_TYPE_GRAY_ALPHA && !shape.greyAlpha)
    layout->store = PngRowStore::greyOnly;
  else if (bitDepth == 8)
    layout->store = PngRowStore::copy;
  else if (bitDepth == 16 && shape.deep && shape.components == png_get_channels(d.png, d.info))
    layout->store = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? PngRowStore::swapSamples : PngRowStore::copy;
  else
    return false;
  const size_t imageRowBytes = layout->store == PngRowStore::greyOnly ? layout->fileRowBytes / 2 : layout->fileRowBytes;
  return imageRowBytes == size_t(shape.rowBytes);
}

// libpng has read the header of the first IDAT chunk: the rows are decoded from that chunk on.
void readRowsDirect(Decoding& d, const PngRowLayout& layout, const unsigned char* file, size_t length) {
  const size_t read = size_t(d.state.next - file);
  const size_t at = read - 8;  // the chunk's length and type were the last bytes read
  if (read < 16 || std::memcmp(file + at + 4, "IDAT", 4) != 0) {
    setError(Error::corrupt, "PNG: image data out of place");
    fail(d);
  }
  size_t end = 0;
  if (!readPngImageData(file, length, at, layout, *d.image, &end))
    fail(d);
  d.state.next = file + end;
  d.state.remaining = length - end;
}

// Decodes every row. Rows without a palette already have the image's layout: libpng decodes
// them in place, the first row of the file (the top of the picture) into the last row of the
// image. An interlaced palette file needs every row of indices before the first one is whole;
// the others are read one row of indices at a time. The last row of indices, or all of them,
// are stored by storeLastIndices: the last png_read_row may come back through the jump.
void readRows(Decoding& d, const Shape& shape) {
  d.state.rowsLeft = rowsDecoded(shape.width, shape.height, shape.interlaced);
  const uint32_t height = shape.height;
  if (!shape.palette) {
    for (uint32_t i = 0; i < height; i++)
      d.rows[i] = d.image->getData() + size_t(shape.rowBytes) * (height - 1 - i);
    png_read_image(d.png, d.rows);
    return;
  }
  readPalette(d);
  for (uint32_t i = 0; i < height; i++)
    d.rows[i] = d.indices + (shape.interlaced ? size_t(shape.rowBytes) * i : 0);
  if (shape.interlaced) {
    png_read_image(d.png, d.rows);
    return;
  }
  for (uint32_t i = 0; i + 1 < height; i++) {
    png_read_row(d.png, d.indices, nullptr);
    storeIndices(*d.image, d.indices, int(height - 1 - i), d.state.colors);
  }
  png_read_row(d.png, d.indices, nullptr);
}

void storeLastIndices(Decoding& d) {
  TextureImage& image = *d.image;
  int height = image.getHeight();
  if (png_get_interlace_type(d.png, d.info) == PNG_INTERLACE_NONE) {
    storeIndices(image, d.indices, 0, d.state.colors);
  } else {
    for (int i = 0; i < height; i++)
      storeIndices(image, d.rows[i], height - 1 - i, d.state.colors);
  }
}

}  // namespace

TextureImage* PngReader::load(MemoryFile* file) {
  return decodePng(file, false);
}

TextureImage* PngReader::loadKeepingDepth(MemoryFile* file) {
  return decodePng(file, true);
}

TextureImage* PngReader::decodePng(MemoryFile* file, bool keepDepth) {
  const int length = file->getLength();
  if (length < 8 || !png_check_sig(file->getPtr(0), 8)) {
    setError(Error::corrupt, "PNG: no PNG signature");
    return nullptr;
  }
  Decoding d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  d.info = d.png == nullptr ? nullptr : png_create_info_struct(d.png);
  if (d.info == nullptr) {
    png_destroy_read_struct(&d.png, nullptr, nullptr);
    setError(Error::outOfMemory, "PNG: no memory for the decoder");
    return nullptr;
  }
  d.state = {file->getPtr(0), static_cast<size_t>(length), -1, {}};
  d.keepDepth = keepDepth;
  int jumped = setjmp(png_jmpbuf(d.png));
  if (jumped == 0) {
    readInfo(d);
    Shape shape = checkSize(d, length);
    PngRowLayout layout;
    if (directLayout(d, shape, &layout)) {
      allocate(d, shape, false);
      readRowsDirect(d, layout, file->getPtr(0), size_t(length));
    } else {
      setTransforms(d, shape);
      allocate(d, shape, true);
      readRows(d, shape);
    }
  }
  if (jumped != failed && png_get_color_type(d.png, d.info) == PNG_COLOR_TYPE_PALETTE)
    storeLastIndices(d);

  bool ok = jumped != failed &&
            checkChunksAfterRows(file->getPtr(0), size_t(length), size_t(d.state.next - file->getPtr(0)));
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  std::free(d.indices);
  std::free(d.rows);
  if (!ok) {
    delete d.image;
    return nullptr;
  }
  return d.image;
}

}  // namespace cellgl

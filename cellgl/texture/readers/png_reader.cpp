// PNG reader over libpng, fed from the memory file by pngReadData. Reads the IHDR fields (width,
// height, bit depth, colour type) and PLTE for palette images; the library checks every chunk.
//
// libpng's own transformations bring every file to one byte per sample before the rows arrive:
// 16-bit samples are scaled to 8 bits, 1, 2 and 4-bit greyscale is scaled up to 0..255, 1, 2 and
// 4-bit palette indices are unpacked to one byte each, and greyscale with alpha keeps its grey
// sample (like plain greyscale, one component; the alpha is dropped). Transparency chunks are
// not applied. Library errors and warnings are not printed: messages are the caller's.
#include "cellgl/texture/readers/png_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "cellgl/resource/deflate_bound.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {


struct ReadState {
  const unsigned char* next;
  size_t remaining;
};

void pngReadData(png_structp png, png_bytep data, size_t length) {
  ReadState* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->remaining < length)
    png_error(png, "Read error");
  std::memcpy(data, state->next, length);
  state->next += length;
  state->remaining -= length;
}

void pngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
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

}  // namespace

TextureImage* PngReader::load(MemoryFile* file) {
  const int length = file->getLength();
  if (length < 8 || !png_check_sig(file->getPtr(0), 8))
    return nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png == nullptr)
    return nullptr;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  png_infop endInfo = png_create_info_struct(png);
  if (endInfo == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }

  // Everything allocated after the recovery point is released there.
  TextureImage* volatile image = nullptr;
  png_bytep* volatile rows = nullptr;
  unsigned char* volatile indices = nullptr;
  uint32_t* volatile line = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, &endInfo);
    std::free(line);
    std::free(indices);
    std::free(rows);
    delete image;
    return nullptr;
  }

  ReadState state = {file->getPtr(0), static_cast<size_t>(length)};
  png_set_read_fn(png, &state, pngReadData);
  // Every chunk's CRC is still checked; the zlib checksum over the same data only costs time.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  const int components = componentsOf(colorType);
  const int64_t fileRowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
  if (components == 0 || imageByteCount(width, height, components) < 0 ||
      fileRowBytes * height > maxDeflateRatio * length)
    png_longjmp(png, 1);

  if (bitDepth == 16)
    png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8)
    png_set_packing(png);
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
  const size_t rowBytes = size_t(width) * (palette ? 1 : components);
  if (png_get_rowbytes(png, info) != rowBytes)
    png_longjmp(png, 1);

  image = new TextureImage(int(width), int(height), components);
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (image->getData() == nullptr || rows == nullptr)
    png_longjmp(png, 1);
  if (palette) {
    indices = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    line = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * width));
    if (indices == nullptr || line == nullptr)
      png_longjmp(png, 1);
    for (uint32_t i = 0; i < height; i++)
      rows[i] = indices + rowBytes * i;
  } else {
    // Rows of the other types already have the image's layout: decode them in place, the first
    // row of the file (the top of the picture) into the last row of the image.
    for (uint32_t i = 0; i < height; i++)
      rows[i] = image->getData() + rowBytes * (height - 1 - i);
  }
  png_read_image(png, rows);

  if (palette) {
    // Indices the palette does not hold give black.
    uint32_t colors[256] = {};
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) & PNG_INFO_PLTE) {
      for (int i = 0; i < count && i < 256; i++)
        colors[i] = packRgba(entries[i].red, entries[i].green, entries[i].blue, 0);
    }
    for (uint32_t i = 0; i < height; i++) {
      const unsigned char* in = rows[i];
      for (uint32_t x = 0; x < width; x++)
        line[x] = colors[in[x]];
      image->putLine(int(height - 1 - i), line);
    }
  }

  png_read_end(png, endInfo);
  png_destroy_read_struct(&png, &info, &endInfo);
  std::free(line);
  std::free(indices);
  std::free(rows);
  return image;
}

}  // namespace cellgl

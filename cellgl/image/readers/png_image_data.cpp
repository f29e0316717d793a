// IDAT chunks: length, type, data, CRC over type and data. The data of all of them, joined, is one
// zlib stream of filtered rows: a filter byte (0 none, 1 sub, 2 up, 3 average, 4 Paeth) and the
// row's bytes. The zlib checksum is not verified, as the libpng path does not verify it: every
// chunk's CRC covers the same bytes.
#include "cellgl/image/readers/png_image_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cellgl/error_state.h"
#include "cellgl/image/readers/byte_cursor.h"

namespace cellgl {

namespace {

// A band of filtered rows is inflated per zlib call: large enough that zlib stays on its fast
// path and the copy into its window is a small share, small enough to stay in the cache.
const size_t bandBytes = size_t(256) << 10;

template <int B>
void sub(unsigned char* out, const unsigned char* in, size_t bytes) {
  for (size_t i = 0; i < size_t(B) && i < bytes; ++i)
    out[i] = in[i];
  for (size_t i = B; i < bytes; ++i)
    out[i] = static_cast<unsigned char>(in[i] + out[i - B]);
}

void up(unsigned char* out, const unsigned char* in, const unsigned char* prev, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<unsigned char>(in[i] + prev[i]);
}

template <int B>
void average(unsigned char* out, const unsigned char* in, const unsigned char* prev, size_t bytes) {
  if (prev == nullptr) {
    for (size_t i = 0; i < size_t(B) && i < bytes; ++i)
      out[i] = in[i];
    for (size_t i = B; i < bytes; ++i)
      out[i] = static_cast<unsigned char>(in[i] + (out[i - B] >> 1));
    return;
  }
  for (size_t i = 0; i < size_t(B) && i < bytes; ++i)
    out[i] = static_cast<unsigned char>(in[i] + (prev[i] >> 1));
  for (size_t i = B; i < bytes; ++i)
    out[i] = static_cast<unsigned char>(in[i] + ((out[i - B] + prev[i]) >> 1));
}

template <int B>
void paeth(unsigned char* out, const unsigned char* in, const unsigned char* prev, size_t bytes) {
  for (size_t i = 0; i < size_t(B) && i < bytes; ++i)
    out[i] = static_cast<unsigned char>(in[i] + prev[i]);
  for (size_t i = B; i < bytes; ++i) {
    const int a = out[i - B], b = prev[i], c = prev[i - B];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
    out[i] = static_cast<unsigned char>(in[i] + predicted);
  }
}

#if defined(__SSE2__)
// Pixels of 3, 4, 6 and 8 bytes: sub, average and Paeth carry the pixel to the left in a
// register, its bytes widened to 16 bits, instead of through memory a byte at a time. Each pixel
// moves as 4 bytes (6 and 8-byte pixels as 8), but for the last of a row: a 3-byte pixel's fourth
// byte is the next pixel's first, read ahead and written again with the next pixel.
template <int W>
__m128i loadBytes(const unsigned char* p) {
  if constexpr (W <= 4) {
    int v = 0;
    std::memcpy(&v, p, W);
    return _mm_cvtsi32_si128(v);
  } else {
    long long v = 0;
    std::memcpy(&v, p, W);
    return _mm_cvtsi64_si128(v);
  }
}

template <int W>
__m128i loadPixel(const unsigned char* p) {
  return _mm_unpacklo_epi8(loadBytes<W>(p), _mm_setzero_si128());
}

// in + predicted, in bytes, stored; the result widened again.
template <int W>
__m128i addAndStore(unsigned char* out, const unsigned char* in, __m128i predicted) {
  const __m128i sum = _mm_add_epi8(loadBytes<W>(in), _mm_packus_epi16(predicted, predicted));
  if constexpr (W <= 4) {
    const int v = _mm_cvtsi128_si32(sum);
    std::memcpy(out, &v, W);
  } else {
    const long long v = _mm_cvtsi128_si64(sum);
    std::memcpy(out, &v, W);
  }
  return _mm_unpacklo_epi8(sum, _mm_setzero_si128());
}

__m128i absolute(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The neighbour nearest to a + b - c: a on a tie with either, b on a tie with c.
__m128i paethPredictor(__m128i a, __m128i b, __m128i c) {
  const __m128i towardA = _mm_sub_epi16(b, c), towardB = _mm_sub_epi16(a, c);
  const __m128i pa = absolute(towardA), pb = absolute(towardB), pc = absolute(_mm_add_epi16(towardA, towardB));
  const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
  const __m128i isB = _mm_cmpeq_epi16(smallest, pb), isA = _mm_cmpeq_epi16(smallest, pa);
  const __m128i bOrC = _mm_or_si128(_mm_and_si128(isB, b), _mm_andnot_si128(isB, c));
  return _mm_or_si128(_mm_and_si128(isA, a), _mm_andnot_si128(isA, bOrC));
}

// One pixel of filter 1, 3 or 4 (4 with no row above is 1) moving W bytes; a is the pixel to
// its left and c the one above that, both updated.
template <int W>
void pixelOf(int filter, unsigned char* out, const unsigned char* in, const unsigned char* prev, __m128i& a,
             __m128i& c) {
  if (filter == 1) {
    a = addAndStore<W>(out, in, a);
    return;
  }
  const __m128i b = loadPixel<W>(prev);
  a = addAndStore<W>(out, in, filter == 3 ? _mm_srli_epi16(_mm_add_epi16(a, b), 1) : paethPredictor(a, b, c));
  c = b;
}

template <int B>
void pixelsOf(int filter, unsigned char* out, const unsigned char* in, const unsigned char* prev, size_t bytes) {
  constexpr size_t wide = B <= 4 ? 4 : 8;
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  size_t i = 0;
  for (; i + wide <= bytes; i += B)
    pixelOf<wide>(filter, out + i, in + i, prev + i, a, c);
  for (; i < bytes; i += B)
    pixelOf<B>(filter, out + i, in + i, prev + i, a, c);
}
#endif

template <int B>
void unfilter(int filter, unsigned char* out, const unsigned char* in, const unsigned char* prev, size_t bytes) {
#if defined(__SSE2__)
  if constexpr (B >= 3) {
    // Filter 1 reads no row above: in stands in for a missing one.
    if ((filter == 3 || filter == 4) && prev != nullptr)
      return pixelsOf<B>(filter, out, in, prev, bytes);
    if (filter == 1 || filter == 4)
      return pixelsOf<B>(1, out, in, prev != nullptr ? prev : in, bytes);
  }
#endif
  switch (filter) {
    case 0:
      std::memcpy(out, in, bytes);
      break;
    case 1:
      sub<B>(out, in, bytes);
      break;
    case 2:
      if (prev == nullptr)
        std::memcpy(out, in, bytes);
      else
        up(out, in, prev, bytes);
      break;
    case 3:
      average<B>(out, in, prev, bytes);
      break;
    default:
      // Above the first row Paeth predicts from the left only, as sub does.
      if (prev == nullptr)
        sub<B>(out, in, bytes);
      else
        paeth<B>(out, in, prev, bytes);
      break;
  }
}

// Moves one unfiltered file row into its image row.
void store(PngRowStore how, unsigned char* to, const unsigned char* row, size_t fileRowBytes) {
  switch (how) {
    case PngRowStore::copy:
      break;
    case PngRowStore::greyOnly:
      for (size_t i = 0; i < fileRowBytes / 2; ++i)
        to[i] = row[2 * i];
      break;
    case PngRowStore::swapSamples:
      for (size_t i = 0; i + 1 < fileRowBytes; i += 2) {
        uint16_t v;
        std::memcpy(&v, row + i, 2);
        v = __builtin_bswap16(v);
        std::memcpy(to + i, &v, 2);
      }
      break;
  }
}

// The IDAT chunks from one offset on, each checked whole and by its CRC before zlib reads it.
struct Chunks {
  const unsigned char* file;
  size_t length;
  size_t at;  // the next chunk

  // The next IDAT chunk's data; false, with the reason, when the file ends or another chunk
  // comes first.
  bool next(const unsigned char** data, uint32_t* size) {
    if (length - at < 12)
      return setError(Error::corrupt, "PNG: file cut short");
    const uint32_t n = bigEndian32(file + at);
    const unsigned char* type = file + at + 4;
    if (n > length - at - 12)
      return setError(Error::corrupt, "PNG: file cut short");
    if (std::memcmp(type, "IDAT", 4) != 0)
      return setError(Error::corrupt, "PNG: not enough image data");
    if (uint32_t(crc32(crc32(0, nullptr, 0), type, n + 4)) != bigEndian32(type + 4 + n))
      return setError(Error::corrupt, "PNG: IDAT: CRC error");
    *data = type + 4;
    *size = n;
    at += 12 + size_t(n);
    return true;
  }
};

// Fills out with the next `size` bytes of the stream.
bool inflateInto(z_stream& z, Chunks& chunks, unsigned char* out, size_t size) {
  z.next_out = out;
  z.avail_out = uInt(size);
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      const unsigned char* data = nullptr;
      uint32_t n = 0;
      if (!chunks.next(&data, &n))
        return false;
      z.next_in = const_cast<unsigned char*>(data);
      z.avail_in = uInt(n);
      if (n == 0)
        continue;
    }
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END && z.avail_out > 0)
      return setError(Error::corrupt, "PNG: not enough image data");
    if (result == Z_MEM_ERROR)
      return setError(Error::outOfMemory, "PNG: no memory for zlib");
    // Z_BUF_ERROR with input left would mean no progress at all.
    if ((result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) || (result == Z_BUF_ERROR && z.avail_in > 0))
      return setError(Error::corrupt, "PNG: IDAT: %s", z.msg != nullptr ? z.msg : "bad image data");
  }
  return true;
}

}  // namespace

bool unfilterPngRow(int filter, unsigned char* out, const unsigned char* in, const unsigned char* prev,
                    size_t bytes, int pixelBytes) {
  if (filter < 0 || filter > 4)
    return false;
  switch (pixelBytes) {
    case 1: unfilter<1>(filter, out, in, prev, bytes); break;
    case 2: unfilter<2>(filter, out, in, prev, bytes); break;
    case 3: unfilter<3>(filter, out, in, prev, bytes); break;
    case 4: unfilter<4>(filter, out, in, prev, bytes); break;
    case 6: unfilter<6>(filter, out, in, prev, bytes); break;
    case 8: unfilter<8>(filter, out, in, prev, bytes); break;
    default: return false;
  }
  return true;
}

bool readPngImageData(const unsigned char* file, size_t length, size_t at, const PngRowLayout& layout,
                      TextureImage& image, size_t* end) {
  const size_t filtered = layout.fileRowBytes + 1;
  const size_t bandRows = std::max<size_t>(1, std::min<size_t>(bandBytes / filtered, layout.height));
  const bool copy = layout.store == PngRowStore::copy;
  // Rows that are not stored as they are unfiltered into two rows of their own, by turns.
  unsigned char* band = static_cast<unsigned char*>(std::malloc(bandRows * filtered + (copy ? 0 : 2 * filtered)));
  if (band == nullptr)
    return setError(Error::outOfMemory, "PNG: no memory for %zu rows of image data", bandRows);
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) {
    std::free(band);
    return setError(Error::outOfMemory, "PNG: no memory for zlib");
  }
  inflateValidate(&z, 0);
  Chunks chunks = {file, length, at};
  const size_t imageRowBytes = size_t(image.getWidth()) * size_t(image.getPixelBytes());
  unsigned char* rows = image.getData();
  unsigned char* own[2] = {band + bandRows * filtered, band + bandRows * filtered + filtered};
  const unsigned char* prev = nullptr;
  bool ok = true;
  for (uint32_t y = 0; ok && y < layout.height; y += uint32_t(bandRows)) {
    const size_t count = std::min<size_t>(bandRows, layout.height - y);
    ok = inflateInto(z, chunks, band, count * filtered);
    for (size_t i = 0; ok && i < count; ++i) {
      const unsigned char* in = band + i * filtered;
      unsigned char* to = rows + imageRowBytes * (layout.height - 1 - (y + i));
      unsigned char* out = copy ? to : own[(y + i) & 1];
      if (!unfilterPngRow(in[0], out, in + 1, prev, layout.fileRowBytes, layout.pixelBytes)) {
        ok = setError(Error::corrupt, "PNG: bad adaptive filter value");
        break;
      }
      store(layout.store, to, out, layout.fileRowBytes);
      prev = out;
    }
  }
  inflateEnd(&z);
  std::free(band);
  *end = chunks.at;
  return ok;
}

}  // namespace cellgl

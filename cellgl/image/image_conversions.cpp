#include "cellgl/image/image_conversions.h"

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstring>
#include <memory>

#include "cellgl/error_state.h"
#include "cellgl/image/compressed_format.h"
#include "cellgl/image/half_float.h"
#include "cellgl/image/packed_pixels.h"
#include "cellgl/image/split_work.h"

namespace cellgl {

namespace {

using Kind = SampleMeaning;

// Below this many pixels a thread of a conversion costs more than it saves.
constexpr int64_t pixelsPerThread = 1 << 18;

int formatOf(int components) {
  static const int formats[] = {pixel::luminance, pixel::luminanceAlpha, pixel::rgb, pixel::rgba};
  return formats[components - 1];
}

template <typename T>
struct Sample;
template <>
struct Sample<uint8_t> {
  static constexpr uint8_t one = 255;
  static uint8_t luma(uint32_t r, uint32_t g, uint32_t b) {
    return uint8_t((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
  }
  static uint8_t times(uint32_t c, uint32_t a) {
    uint32_t t = c * a + 128;  // round(c a / 255) for every pair of bytes
    return uint8_t((t + (t >> 8)) >> 8);
  }
};
template <>
struct Sample<uint16_t> {
  static constexpr uint16_t one = 65535;
  static uint16_t luma(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t((uint64_t(19595) * r + uint64_t(38470) * g + uint64_t(7471) * b + 32768) >> 16);
  }
  static uint16_t times(uint32_t c, uint32_t a) { return uint16_t((uint64_t(c) * a + 32767) / 65535); }
};
template <>
struct Sample<float> {
  static constexpr float one = 1.0f;
  static float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
  static float times(float c, float a) { return c * a; }
};

template <typename T, Kind K, int In, int Out>
void convertRun(const T* in, T* out, size_t count) {
  for (size_t i = 0; i < count; ++i, in += In, out += Out) {
    T r, g, b, a = Sample<T>::one;
    if (K == Kind::grey) {
      r = g = b = in[0];
      if (In == 2)
        a = in[In - 1];
    } else if (K == Kind::alpha) {
      r = g = b = 0;
      a = in[0];
    } else if (K == Kind::red) {
      r = in[0];
      g = In == 2 ? in[In - 1] : T(0);
      b = 0;
    } else {
      r = in[0];
      g = in[1 % In];
      b = in[2 % In];
      if (In == 4)
        a = in[In - 1];
    }
    if (Out <= 2) {
      out[0] = K == Kind::grey ? r : Sample<T>::luma(r, g, b);
      if (Out == 2)
        out[Out - 1] = a;
    } else {
      out[0] = r;
      out[1 % Out] = g;
      out[2 % Out] = b;
      if (Out == 4)
        out[Out - 1] = a;
    }
  }
}

// SSSE3 forms of the hot conversions of bytes, chosen at run time (the baseline x86-64 has SSE2
// only). Each converts a leading run of pixels whose loads and stores stay inside the images and
// returns how many it converted; the general loops take the rest.
#if defined(__x86_64__) || defined(__i386__)
#define CELLGL_SSSE3 __attribute__((target("ssse3")))

#define CELLGL_AVX2 __attribute__((target("avx2")))

bool hasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

CELLGL_SSSE3 size_t widenRgb(const uint8_t* in, uint8_t* out, size_t count) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  size_t i = 0;
  for (; i + 6 <= count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
  }
  return i;
}

CELLGL_SSSE3 size_t narrowRgba(const uint8_t* in, uint8_t* out, size_t count) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  // Each store writes 4 bytes past its pixels, which the next store or the general loop overwrites.
  for (; i + 6 <= count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(v, order));
  }
  return i;
}

CELLGL_SSSE3 size_t widenGrey(const uint8_t* in, uint8_t* out, size_t count) {
  const __m128i order = _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    int32_t grey;
    std::memcpy(&grey, in + i, 4);
    __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(grey), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(v, opaque));
  }
  return i;
}

CELLGL_SSSE3 size_t greyToRgb(const uint8_t* in, uint8_t* out, size_t count) {
  // Output byte j of a run of 48 comes from pixel j / 3.
  const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i* o = reinterpret_cast<__m128i*>(out + 3 * i);
    _mm_storeu_si128(o, _mm_shuffle_epi8(v, first));
    _mm_storeu_si128(o + 1, _mm_shuffle_epi8(v, second));
    _mm_storeu_si128(o + 2, _mm_shuffle_epi8(v, third));
  }
  return i;
}

// Byte shuffles that spread the pixels of one 16-byte lane (C bytes a pixel) into 16-bit pairs for
// the luma's multiply-adds: (R, G) and (B, G) of each of four pixels. 38470 G is split as 19235 G
// in each pair, so every factor fits a signed 16-bit multiply-add and the sum is exactly
// 19595 R + 38470 G + 7471 B.
template <int C>
struct LumaPairs {
  static constexpr char p(int pixel, int byte) { return char(pixel * C + byte); }
  static constexpr char z = -1;
  static constexpr char redGreen[16] = {p(0, 0), z, p(0, 1), z, p(1, 0), z, p(1, 1), z,
                                        p(2, 0), z, p(2, 1), z, p(3, 0), z, p(3, 1), z};
  static constexpr char blueGreen[16] = {p(0, 2), z, p(0, 1), z, p(1, 2), z, p(1, 1), z,
                                         p(2, 2), z, p(2, 1), z, p(3, 2), z, p(3, 1), z};
};

inline __m128i lane(const char (&bytes)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Luma of the four pixels in v as 32-bit lanes, exactly (19595 R + 38470 G + 7471 B + 32768) >> 16.
template <int C>
CELLGL_SSSE3 inline __m128i luma4(__m128i v) {
  const __m128i redGreenWeights = _mm_setr_epi16(19595, 19235, 19595, 19235, 19595, 19235, 19595, 19235);
  const __m128i blueGreenWeights = _mm_setr_epi16(7471, 19235, 7471, 19235, 7471, 19235, 7471, 19235);
  __m128i sum = _mm_madd_epi16(_mm_shuffle_epi8(v, lane(LumaPairs<C>::redGreen)), redGreenWeights);
  sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_shuffle_epi8(v, lane(LumaPairs<C>::blueGreen)), blueGreenWeights));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
}

template <int C>
CELLGL_SSSE3 inline __m128i luma4(const uint8_t* in) {
  return luma4<C>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}

CELLGL_SSSE3 size_t lumaOfRgb(const uint8_t* in, uint8_t* out, size_t count) {
  size_t i = 0;
  for (; i + 18 <= count; i += 16) {
    const uint8_t* p = in + 3 * i;
    __m128i low = _mm_packs_epi32(luma4<3>(p), luma4<3>(p + 12));
    __m128i high = _mm_packs_epi32(luma4<3>(p + 24), luma4<3>(p + 36));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
  return i;
}

CELLGL_SSSE3 size_t lumaAlphaOfRgba(const uint8_t* in, uint8_t* out, size_t count) {
  const __m128i alphaAt8 = _mm_setr_epi8(-1, 3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1);
  const __m128i gather = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint8_t* p = in + 4 * i;
    __m128i pairs[2];
    for (int half = 0; half < 2; ++half) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
      pairs[half] = _mm_shuffle_epi8(_mm_or_si128(luma4<4>(v), _mm_shuffle_epi8(v, alphaAt8)), gather);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi64(pairs[0], pairs[1]));
  }
  return i;
}

// The AVX2 form of luma4: eight pixels, four in each 128-bit lane.
template <int C>
CELLGL_AVX2 inline __m256i luma8(__m256i v) {
  const __m256i redGreenWeights = _mm256_set1_epi32(19595 | (19235 << 16));
  const __m256i blueGreenWeights = _mm256_set1_epi32(7471 | (19235 << 16));
  const __m256i redGreen = _mm256_broadcastsi128_si256(lane(LumaPairs<C>::redGreen));
  const __m256i blueGreen = _mm256_broadcastsi128_si256(lane(LumaPairs<C>::blueGreen));
  __m256i sum = _mm256_madd_epi16(_mm256_shuffle_epi8(v, redGreen), redGreenWeights);
  sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(v, blueGreen), blueGreenWeights));
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

// Eight RGB pixels from 24 bytes at in (32 are read): pixels 0 to 3 in the low lane, 4 to 7 in the
// high one, each lane's pixels at its start.
CELLGL_AVX2 inline __m256i loadRgb8(const uint8_t* in) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), spread);
}

CELLGL_AVX2 size_t lumaOfRgbAvx2(const uint8_t* in, uint8_t* out, size_t count) {
  // After the packs, the low lane holds the runs of four pixels starting at 0, 8, 16 and 24, the
  // high lane those at 4, 12, 20 and 28.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t i = 0;
  for (; i + 35 <= count; i += 32) {  // the last load reads 32 bytes at pixel i + 24
    const uint8_t* p = in + 3 * i;
    __m256i a = _mm256_packs_epi32(luma8<3>(loadRgb8(p)), luma8<3>(loadRgb8(p + 24)));
    __m256i b = _mm256_packs_epi32(luma8<3>(loadRgb8(p + 48)), luma8<3>(loadRgb8(p + 72)));
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  return i;
}

CELLGL_AVX2 size_t lumaAlphaOfRgbaAvx2(const uint8_t* in, uint8_t* out, size_t count) {
  const __m256i alphaAt8 = _mm256_set1_epi32(int(0xFF000000u));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8_t* p = in + 4 * i;
    __m256i pairs[2];
    for (int half = 0; half < 2; ++half) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      // Each 32-bit lane becomes L | A << 8.
      pairs[half] = _mm256_or_si256(luma8<4>(v), _mm256_srli_epi32(_mm256_and_si256(v, alphaAt8), 16));
    }
    __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(pairs[0], pairs[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), words);
  }
  return i;
}

// The pixels of a byte conversion the SSSE3 forms convert first.
size_t convertWide(const uint8_t* in, uint8_t* out, size_t count, Kind kind, int from, int to) {
  if (!hasSsse3())
    return 0;
  if (kind == Kind::colour && from == 3 && to == 4)
    return widenRgb(in, out, count);
  if (kind == Kind::colour && from == 4 && to == 3)
    return narrowRgba(in, out, count);
  if (kind == Kind::grey && from == 1 && to == 4)
    return widenGrey(in, out, count);
  if (kind == Kind::grey && from == 1 && to == 3)
    return greyToRgb(in, out, count);
  if (kind == Kind::colour && from == 3 && to == 1)
    return hasAvx2() ? lumaOfRgbAvx2(in, out, count) : lumaOfRgb(in, out, count);
  if (kind == Kind::colour && from == 4 && to == 2)
    return hasAvx2() ? lumaAlphaOfRgbaAvx2(in, out, count) : lumaAlphaOfRgba(in, out, count);
  return 0;
}
#else
size_t convertWide(const uint8_t*, uint8_t*, size_t, Kind, int, int) {
  return 0;
}
#endif

template <typename T, Kind K, int In>
void convertTo(const void* in, void* out, size_t count, int components) {
  auto* from = static_cast<const T*>(in);
  auto* to = static_cast<T*>(out);
  switch (components) {
    case 1: return convertRun<T, K, In, 1>(from, to, count);
    case 2: return convertRun<T, K, In, 2>(from, to, count);
    case 3: return convertRun<T, K, In, 3>(from, to, count);
    default: return convertRun<T, K, In, 4>(from, to, count);
  }
}

template <typename T>
void convertAll(const void* in, void* out, size_t count, Kind kind, int from, int to) {
  switch (kind) {
    case Kind::colour:
      return from == 3 ? convertTo<T, Kind::colour, 3>(in, out, count, to)
                       : convertTo<T, Kind::colour, 4>(in, out, count, to);
    case Kind::grey:
      return from == 1 ? convertTo<T, Kind::grey, 1>(in, out, count, to)
                       : convertTo<T, Kind::grey, 2>(in, out, count, to);
    case Kind::red:
      return from == 1 ? convertTo<T, Kind::red, 1>(in, out, count, to)
                       : convertTo<T, Kind::red, 2>(in, out, count, to);
    case Kind::alpha: return convertTo<T, Kind::alpha, 1>(in, out, count, to);
  }
}

// RGBA bytes four pixels at a time with SSE2 (every x86-64 has it): the same rounding as
// Sample<uint8_t>::times. Returns the pixels it left for the general loop.
size_t premultiplyWide(uint8_t* samples, size_t count) {
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  size_t blocks = count / 4;
  for (size_t i = 0; i < blocks; ++i, samples += 16) {
    __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    __m128i result[2];
    for (int part = 0; part < 2; ++part) {
      __m128i wide = part == 0 ? _mm_unpacklo_epi8(pixels, zero) : _mm_unpackhi_epi8(pixels, zero);
      __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xFF), 0xFF);
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(wide, alpha), half);
      result[part] = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    }
    __m128i packed = _mm_packus_epi16(result[0], result[1]);
    packed = _mm_or_si128(_mm_andnot_si128(alphaMask, packed), _mm_and_si128(alphaMask, pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples), packed);
  }
  return count - blocks * 4;
#else
  (void)samples;
  return count;
#endif
}

template <typename T>
void premultiplyRun(T* samples, size_t count, int components) {
  if (components == 4) {
    for (size_t i = 0; i < count; ++i, samples += 4) {
      T a = samples[3];
      samples[0] = Sample<T>::times(samples[0], a);
      samples[1] = Sample<T>::times(samples[1], a);
      samples[2] = Sample<T>::times(samples[2], a);
    }
  } else {
    for (size_t i = 0; i < count; ++i, samples += 2)
      samples[0] = Sample<T>::times(samples[0], samples[1]);
  }
}

// An empty image of the shape of image with components samples of type each; null, the reason
// set, when it cannot be had.
TextureImage* sameShape(const TextureImage& image, int components, SampleType type) {
  std::unique_ptr<TextureImage> made(new TextureImage(image.getWidth(), image.getHeight(), components, type,
                                                      image.getLevels(), image.getLayers(), image.getFaces(),
                                                      image.getDepth()));
  if (made->getData() == nullptr) {
    setError(Error::outOfMemory, "no memory for a converted image of %d x %d pixels", image.getWidth(),
             image.getHeight());
    return nullptr;
  }
  made->setOrigin(image.getOrigin());
  made->setSrgb(image.isSrgb());
  made->setFormat(formatOf(components));
  made->setRedGreen(false);
  return made.release();
}

bool isFlippableBlock(int format) {
  switch (format) {
    case pixel::dxt1Rgb: case pixel::dxt1Rgba: case pixel::dxt3: case pixel::dxt5:
    case pixel::srgbDxt1: case pixel::srgbAlphaDxt1: case pixel::srgbAlphaDxt3: case pixel::srgbAlphaDxt5:
    case pixel::rgtc1: case pixel::signedRgtc1: case pixel::rgtc2: case pixel::signedRgtc2:
      return true;
    default:
      return false;
  }
}

// The rows of a block that hold pixels of a level of rows rows, reversed in place: rows 0 .. n-1
// become n-1 .. 0 and the rows of padding stay.
struct RowOrder {
  int from[4];
  explicit RowOrder(int valid) {
    for (int i = 0; i < 4; ++i)
      from[i] = i < valid ? valid - 1 - i : i;
  }
};

// The colour part of BC1 to BC3: two end points, then one byte of 2-bit indices per row.
void flipColourBlock(unsigned char* block, const RowOrder& order) {
  unsigned char rows[4] = {block[4], block[5], block[6], block[7]};
  for (int i = 0; i < 4; ++i)
    block[4 + i] = rows[order.from[i]];
}

// BC2's explicit alpha: two bytes of 4-bit alphas per row.
void flipExplicitAlpha(unsigned char* block, const RowOrder& order) {
  unsigned char rows[8];
  std::memcpy(rows, block, 8);
  for (int i = 0; i < 4; ++i) {
    block[2 * i] = rows[2 * order.from[i]];
    block[2 * i + 1] = rows[2 * order.from[i] + 1];
  }
}

// BC3's alpha, BC4 and each half of BC5: two end points, then 48 bits of 3-bit indices, 12 a row.
void flipInterpolatedAlpha(unsigned char* block, const RowOrder& order) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i)
    bits |= uint64_t(block[2 + i]) << (8 * i);
  uint64_t flipped = 0;
  for (int i = 0; i < 4; ++i)
    flipped |= ((bits >> (12 * order.from[i])) & 0xFFF) << (12 * i);
  for (int i = 0; i < 6; ++i)
    block[2 + i] = uint8_t(flipped >> (8 * i));
}

void flipBlock(int format, unsigned char* block, const RowOrder& order) {
  switch (format) {
    case pixel::dxt3: case pixel::srgbAlphaDxt3:
      flipExplicitAlpha(block, order);
      return flipColourBlock(block + 8, order);
    case pixel::dxt5: case pixel::srgbAlphaDxt5:
      flipInterpolatedAlpha(block, order);
      return flipColourBlock(block + 8, order);
    case pixel::rgtc1: case pixel::signedRgtc1:
      return flipInterpolatedAlpha(block, order);
    case pixel::rgtc2: case pixel::signedRgtc2:
      flipInterpolatedAlpha(block, order);
      return flipInterpolatedAlpha(block + 8, order);
    default:
      return flipColourBlock(block, order);
  }
}

// Whole-block flips of the 8-byte halves of a block as 64-bit words, byte 0 lowest: the colour
// half's four index bytes reversed; an alpha half's four 12-bit rows of indices reversed; BC2's
// four 16-bit rows of alphas reversed.
inline uint64_t flipColourWord(uint64_t b) {
  uint64_t rows = b >> 32;
  rows = ((rows & 0xFF) << 24) | ((rows & 0xFF00) << 8) | ((rows >> 8) & 0xFF00) | ((rows >> 24) & 0xFF);
  return (b & 0xFFFFFFFFu) | (rows << 32);
}
inline uint64_t flipAlphaWord(uint64_t b) {
  uint64_t rows = b >> 16;
  rows = ((rows & 0xFFF) << 36) | ((rows & 0xFFF000) << 12) | ((rows >> 12) & 0xFFF000) | ((rows >> 36) & 0xFFF);
  return (b & 0xFFFF) | (rows << 16);
}
inline uint64_t flipExplicitWord(uint64_t b) {
  return ((b & 0xFFFF) << 48) | ((b & 0xFFFF0000u) << 16) | ((b >> 16) & 0xFFFF0000u) | (b >> 48);
}
inline uint64_t noWord(uint64_t b) {
  return b;
}

// Swaps rows top and bottom of blocks blocks each (the same row when they meet), flipping each
// 8-byte half of every block with First and Second, in one pass.
template <uint64_t (*First)(uint64_t), uint64_t (*Second)(uint64_t), int BlockBytes>
void swapWords(unsigned char* top, unsigned char* bottom, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i, top += BlockBytes, bottom += BlockBytes) {
    for (int half = 0; half < BlockBytes; half += 8) {
      uint64_t a, b;
      std::memcpy(&a, top + half, 8);
      std::memcpy(&b, bottom + half, 8);
      a = half == 0 ? First(a) : Second(a);
      b = half == 0 ? First(b) : Second(b);
      std::memcpy(bottom + half, &a, 8);
      std::memcpy(top + half, &b, 8);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// SSSE3 form of swapBlockRows, 16 bytes (two 8-byte halves) at a time: the colour halves and
// BC2's alpha rows are byte shuffles, the 12-bit alpha rows shifts and masks of 64-bit lanes.
// Returns the bytes of each row it swapped.
CELLGL_SSSE3 inline __m128i flipAlphaLanes(__m128i v) {
  const __m128i keep = _mm_set1_epi64x(0xFFFF), first = _mm_set1_epi64x(0xFFFll << 16),
                second = _mm_set1_epi64x(0xFFFll << 28);
  __m128i rows = _mm_slli_epi64(_mm_and_si128(v, first), 36);
  rows = _mm_or_si128(rows, _mm_slli_epi64(_mm_and_si128(v, second), 12));
  rows = _mm_or_si128(rows, _mm_and_si128(_mm_srli_epi64(v, 12), second));
  rows = _mm_or_si128(rows, _mm_and_si128(_mm_srli_epi64(v, 36), first));
  return _mm_or_si128(_mm_and_si128(v, keep), rows);
}

// kind 0: order shuffles both halves; 1: alpha rows in both; 2: alpha rows low, order high.
CELLGL_SSSE3 inline __m128i flipLanes(__m128i v, int kind, __m128i order) {
  if (kind == 0)
    return _mm_shuffle_epi8(v, order);
  __m128i alpha = flipAlphaLanes(v);
  if (kind == 1)
    return alpha;
  const __m128i lowLane = _mm_set_epi64x(0, -1);
  return _mm_or_si128(_mm_and_si128(lowLane, alpha), _mm_andnot_si128(lowLane, _mm_shuffle_epi8(v, order)));
}

// The AVX2 form of flipLanes: two blocks (four 8-byte halves) at a time.
CELLGL_AVX2 inline __m256i flipAlphaLanes2(__m256i v) {
  const __m256i keep = _mm256_set1_epi64x(0xFFFF), first = _mm256_set1_epi64x(0xFFFll << 16),
                second = _mm256_set1_epi64x(0xFFFll << 28);
  __m256i rows = _mm256_slli_epi64(_mm256_and_si256(v, first), 36);
  rows = _mm256_or_si256(rows, _mm256_slli_epi64(_mm256_and_si256(v, second), 12));
  rows = _mm256_or_si256(rows, _mm256_and_si256(_mm256_srli_epi64(v, 12), second));
  rows = _mm256_or_si256(rows, _mm256_and_si256(_mm256_srli_epi64(v, 36), first));
  return _mm256_or_si256(_mm256_and_si256(v, keep), rows);
}

CELLGL_AVX2 inline __m256i flipLanes2(__m256i v, int kind, __m256i order) {
  if (kind == 0)
    return _mm256_shuffle_epi8(v, order);
  __m256i alpha = flipAlphaLanes2(v);
  if (kind == 1)
    return alpha;
  const __m256i lowLanes = _mm256_set_epi64x(0, -1, 0, -1);
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(v, order), alpha, lowLanes);
}

// Swaps the leading 32-byte runs of two block rows, flipping every block; returns the bytes done.
CELLGL_AVX2 size_t swapBlockRowsAvx2(int kind, __m128i order128, unsigned char* top, unsigned char* bottom,
                                     size_t bytes) {
  const __m256i order = _mm256_broadcastsi128_si256(order128);
  size_t done = 0;
  for (; done + 32 <= bytes; done += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + done));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + done));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + done), flipLanes2(b, kind, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + done), flipLanes2(a, kind, order));
  }
  return done;
}

CELLGL_SSSE3 size_t swapBlockRowsWide(int format, unsigned char* top, unsigned char* bottom, size_t bytes) {
  if (!hasSsse3())
    return 0;
  // Byte orders of the halves that are shuffles.
  const __m128i colourBoth = _mm_setr_epi8(0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12);
  const __m128i explicitAndColour = _mm_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 8, 9, 10, 11, 15, 14, 13, 12);
  int kind;
  __m128i order = colourBoth;
  switch (format) {
    case pixel::dxt3: case pixel::srgbAlphaDxt3: kind = 0; order = explicitAndColour; break;
    case pixel::dxt5: case pixel::srgbAlphaDxt5: kind = 2; break;
    case pixel::rgtc1: case pixel::signedRgtc1: case pixel::rgtc2: case pixel::signedRgtc2: kind = 1; break;
    default: kind = 0; break;
  }
  size_t done = hasAvx2() ? swapBlockRowsAvx2(kind, order, top, bottom, bytes) : 0;
  for (; done + 16 <= bytes; done += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + done));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top + done), flipLanes(b, kind, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + done), flipLanes(a, kind, order));
  }
  return done;
}
#else
size_t swapBlockRowsWide(int, unsigned char*, unsigned char*, size_t) {
  return 0;
}
#endif

// Swaps block rows top and bottom with every block's four rows flipped inside.
void swapBlockRows(int format, unsigned char* top, unsigned char* bottom, size_t blocks) {
  switch (format) {
    case pixel::dxt3: case pixel::srgbAlphaDxt3:
      return swapWords<flipExplicitWord, flipColourWord, 16>(top, bottom, blocks);
    case pixel::dxt5: case pixel::srgbAlphaDxt5:
      return swapWords<flipAlphaWord, flipColourWord, 16>(top, bottom, blocks);
    case pixel::rgtc1: case pixel::signedRgtc1:
      return swapWords<flipAlphaWord, noWord, 8>(top, bottom, blocks);
    case pixel::rgtc2: case pixel::signedRgtc2:
      return swapWords<flipAlphaWord, flipAlphaWord, 16>(top, bottom, blocks);
    default:
      return swapWords<flipColourWord, noWord, 8>(top, bottom, blocks);
  }
}

// True where byte 0 of a word is its lowest, as the word forms above assume.
bool littleEndian() {
  uint32_t probe = 1;
  unsigned char low;
  std::memcpy(&low, &probe, 1);
  return low == 1;
}

// Reverses rows of rowBytes each, count of them, in place.
void reverseRows(unsigned char* first, int64_t rowBytes, int count) {
  unsigned char* last = first + rowBytes * (count - 1);
  for (; first < last; first += rowBytes, last -= rowBytes)
    std::swap_ranges(first, first + rowBytes, last);
}

}  // namespace

SampleMeaning sampleMeaning(const TextureImage& image) {
  int c = image.getNumComponents();
  if (c >= 3)
    return SampleMeaning::colour;
  if (image.isRedGreen())
    return SampleMeaning::red;
  if (c == 1 && image.getFormat() == pixel::alpha)
    return SampleMeaning::alpha;
  return SampleMeaning::grey;
}

int64_t imageBytes(const TextureImage& image) {
  int last = std::max(image.getLevels(), 1) - 1;
  int64_t offset = image.levelOffset(last), bytes = image.surfaceBytes(last);
  if (offset < 0 || bytes < 0)
    return -1;
  return offset + bytes * image.getLayers() * image.getFaces();
}

TextureImage* convertComponents(const TextureImage& image, int components) {
  if (image.isCompressed()) {
    setError(Error::unsupported, "a compressed image keeps its %d components", image.getNumComponents());
    return nullptr;
  }
  int from = image.getNumComponents();
  if (image.getData() == nullptr) {
    setError(Error::invalidArgument, "an image without data");
    return nullptr;
  }
  if (components < 1 || components > 4 || from < 1 || from > 4) {
    setError(Error::invalidArgument, "no conversion from %d to %d components", from, components);
    return nullptr;
  }
  SampleType type = image.getSampleType();
  if (type == SampleType::f16 || pixel::isPacked(image.getFormat())) {
    setError(Error::unsupported, "%s images are not converted", type == SampleType::f16 ? "half-float" : "packed");
    return nullptr;
  }
  TextureImage* made = sameShape(image, components, type);
  if (made == nullptr)
    return nullptr;
  size_t count = size_t(imageBytes(image) / image.getPixelBytes());
  Kind kind = sampleMeaning(image);
  if (type == SampleType::u8) {
    // Large images in runs over threads: every pixel converts alone.
    splitWork(int64_t(count), pixelsPerThread, 8, [&](int64_t first, int64_t end) {
      const uint8_t* in = image.getData() + size_t(first) * size_t(from);
      uint8_t* out = made->getData() + size_t(first) * size_t(components);
      size_t run = size_t(end - first), done = convertWide(in, out, run, kind, from, components);
      convertAll<uint8_t>(in + done * size_t(from), out + done * size_t(components), run - done, kind, from,
                          components);
    });
  }
  else if (type == SampleType::u16)
    convertAll<uint16_t>(image.getData(), made->getData(), count, kind, from, components);
  else
    convertAll<float>(image.getData(), made->getData(), count, kind, from, components);
  return made;
}

bool premultiplyAlpha(TextureImage& image) {
  if (image.isCompressed())
    return setError(Error::unsupported, "a compressed image is not premultiplied");
  if (pixel::isPacked(image.getFormat()))
    return setError(Error::unsupported, "packed images are not premultiplied");
  int c = image.getNumComponents();
  if ((c != 2 && c != 4) || image.isRedGreen() || image.getData() == nullptr)
    return true;
  size_t count = size_t(imageBytes(image) / image.getPixelBytes());
  switch (image.getSampleType()) {
    case SampleType::u8:
      splitWork(int64_t(count), pixelsPerThread, 8, [&](int64_t first, int64_t end) {
        uint8_t* samples = image.getData() + size_t(first) * size_t(c);
        size_t run = size_t(end - first), rest = c == 4 ? premultiplyWide(samples, run) : run;
        premultiplyRun(samples + (run - rest) * size_t(c), rest, c);
      });
      break;
    case SampleType::u16: premultiplyRun(reinterpret_cast<uint16_t*>(image.getData()), count, c); break;
    case SampleType::f32: premultiplyRun(reinterpret_cast<float*>(image.getData()), count, c); break;
    case SampleType::f16: return setError(Error::unsupported, "half-float images are not premultiplied");
  }
  return true;
}

namespace {

// A float sample clamped to 0..1 (NaN to 0) and rounded from v x 255.
uint8_t unitToByte(float v) {
  float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return uint8_t(clamped * 255.0f + 0.5f);
}

// A packed image as 8-bit RGBA (10:10:10:2) or RGB (the float formats), each sample as
// unitToByte makes it.
TextureImage* packedToEightBits(const TextureImage& image) {
  const int components = image.getNumComponents();
  TextureImage* made = sameShape(image, components, SampleType::u8);
  if (made == nullptr)
    return nullptr;
  size_t count = size_t(imageBytes(image) / image.getPixelBytes());
  const unsigned char* in = image.getData();
  unsigned char* out = made->getData();
  for (size_t i = 0; i < count; ++i, in += 4, out += components) {
    uint32_t word;
    std::memcpy(&word, in, 4);
    float pixel[4];
    unpackPixel(image.getFormat(), word, pixel);
    for (int c = 0; c < components; ++c)
      out[c] = unitToByte(pixel[c]);
  }
  return made;
}

}  // namespace

TextureImage* toEightBits(const TextureImage& image) {
  if (image.isCompressed()) {
    setError(Error::unsupported, "a compressed image keeps its samples");
    return nullptr;
  }
  if (pixel::isPacked(image.getFormat()))
    return packedToEightBits(image);
  TextureImage* made = sameShape(image, image.getNumComponents(), SampleType::u8);
  if (made == nullptr)
    return nullptr;
  made->setFormat(image.getFormat());
  made->setRedGreen(image.isRedGreen());
  size_t count = size_t(imageBytes(image) / sampleBytes(image.getSampleType()));
  const unsigned char* in = image.getData();
  unsigned char* out = made->getData();
  for (size_t i = 0; i < count; ++i) {
    switch (image.getSampleType()) {
      case SampleType::u8: out[i] = in[i]; break;
      case SampleType::u16: {
        uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        out[i] = uint8_t((uint32_t(v) * 255 + 32767) / 65535);
        break;
      }
      case SampleType::f16: {
        uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        out[i] = unitToByte(halfToFloat(v));
        break;
      }
      case SampleType::f32: {
        float v;
        std::memcpy(&v, in + 4 * i, 4);
        out[i] = unitToByte(v);
        break;
      }
    }
  }
  return made;
}

bool canFlip(const TextureImage& image) {
  if (image.getFaces() != 1 || image.getData() == nullptr)
    return false;
  if (!image.isCompressed())
    return true;
  if (!isFlippableBlock(image.getFormat()))
    return false;
  for (int level = 0; level < image.getLevels(); ++level) {
    int h = image.levelHeight(level);
    if (h > 4 && h % 4 != 0)
      return false;
  }
  return true;
}

bool flipImage(TextureImage& image) {
  if (!canFlip(image))
    return setError(Error::unsupported, "the rows of this image cannot be turned over");
  for (int level = 0; level < image.getLevels(); ++level) {
    int w = image.levelWidth(level), h = image.levelHeight(level), d = image.levelDepth(level);
    int64_t rowBytes, rows;
    int blockBytes = 0;
    if (image.isCompressed()) {
      blockBytes = findCompressedFormat(image.getFormat())->blockBytes;
      rowBytes = int64_t((w + 3) / 4) * blockBytes;
      rows = (h + 3) / 4;
    } else {
      rowBytes = int64_t(w) * image.getPixelBytes();
      rows = h;
    }
    RowOrder order(std::min(h, 4));
    bool words = littleEndian() && h % 4 == 0;
    for (int layer = 0; layer < image.getLayers(); ++layer) {
      unsigned char* surface = image.surface(level, layer, 0);
      for (int slice = 0; slice < d; ++slice, surface += rowBytes * rows) {
        if (blockBytes != 0 && words) {
          size_t blocks = size_t(rowBytes / blockBytes);
          int format = image.getFormat();
          for (int64_t top = 0; top < rows / 2; ++top) {
            unsigned char *upper = surface + top * rowBytes, *lower = surface + (rows - 1 - top) * rowBytes;
            size_t done = swapBlockRowsWide(format, upper, lower, size_t(rowBytes));
            swapBlockRows(format, upper + done, lower + done, blocks - done / size_t(blockBytes));
          }
          // The middle row of an odd count swaps with itself: flipped once, not twice.
          if (rows % 2 == 1)
            for (unsigned char* block = surface + (rows / 2) * rowBytes; block < surface + (rows / 2 + 1) * rowBytes;
                 block += blockBytes)
              flipBlock(format, block, order);
          continue;
        }
        reverseRows(surface, rowBytes, int(rows));
        if (blockBytes == 0)
          continue;
        for (unsigned char* block = surface; block < surface + rowBytes * rows; block += blockBytes)
          flipBlock(image.getFormat(), block, order);
      }
    }
  }
  image.setOrigin(image.getOrigin() == Origin::topLeft ? Origin::bottomLeft : Origin::topLeft);
  return true;
}

}  // namespace cellgl

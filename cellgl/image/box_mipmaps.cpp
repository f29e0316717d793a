#include "cellgl/image/box_mipmaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cellgl/error_state.h"
#include "cellgl/image/compressed_format.h"
#include "cellgl/image/half_float.h"
#include "cellgl/image/split_work.h"

namespace cellgl {

namespace {

// The sRGB curve as tables: a byte to linear light in 1/65535 steps, and linear light in those
// steps back to the nearest byte.
struct SrgbTables {
  uint16_t toLinear[256];
  uint8_t toSrgb[65536];
  SrgbTables() {
    for (int i = 0; i < 256; ++i) {
      double v = i / 255.0;
      double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      toLinear[i] = uint16_t(std::lround(linear * 65535.0));
    }
    for (int i = 0; i < 65536; ++i) {
      double linear = i / 65535.0;
      double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
      toSrgb[i] = uint8_t(std::lround(std::min(std::max(v, 0.0), 1.0) * 255.0));
    }
  }
};

const SrgbTables& srgbTables() {
  static const SrgbTables tables;
  return tables;
}

// How samples are summed and averaged: sums of integers rounded to nearest, of floats as they are.
struct U8Linear {
  using Sample = uint8_t;
  uint32_t load(uint8_t v, int) const { return v; }
  uint8_t store(uint32_t sum, int n, int) const { return uint8_t((sum + uint32_t(n) / 2) / uint32_t(n)); }
};
struct U8Srgb {
  using Sample = uint8_t;
  const SrgbTables& tables = srgbTables();
  int colour;  // samples 0 .. colour - 1 are sRGB-encoded, the rest (alpha) linear
  uint32_t load(uint8_t v, int k) const { return k < colour ? tables.toLinear[v] : v; }
  uint8_t store(uint32_t sum, int n, int k) const {
    uint32_t mean = (sum + uint32_t(n) / 2) / uint32_t(n);
    return k < colour ? tables.toSrgb[mean] : uint8_t(mean);
  }
};
struct U16 {
  using Sample = uint16_t;
  uint32_t load(uint16_t v, int) const { return v; }
  uint16_t store(uint32_t sum, int n, int) const { return uint16_t((sum + uint32_t(n) / 2) / uint32_t(n)); }
};
struct F32 {
  using Sample = float;
  float load(float v, int) const { return v; }
  float store(float sum, int n, int) const { return sum / float(n); }
};
struct F16 {
  using Sample = uint16_t;
  float load(uint16_t v, int) const { return halfToFloat(v); }
  uint16_t store(float sum, int n, int) const { return floatToHalf(sum / float(n)); }
};

// The first row (column) and count of rows (columns) of the level above that output row
// (column) i of a level of out rows averages, the level above holding in rows.
inline void span(int i, int in, int out, int& first, int& count) {
  if (in == 1) {
    first = 0;
    count = 1;
    return;
  }
  first = 2 * i;
  count = (i == out - 1 && (in & 1)) ? 3 : 2;
}

// Output rows y0 .. y1 - 1 of any level, any sides.
template <typename Codec>
void anyRows(const Codec& codec, const typename Codec::Sample* in, int w, int h, int c,
             typename Codec::Sample* out, int ow, int oh, int y0, int y1) {
  using Sum = decltype(codec.load(typename Codec::Sample(), 0));
  for (int oy = y0; oy < y1; ++oy) {
    int fy, ny;
    span(oy, h, oh, fy, ny);
    for (int ox = 0; ox < ow; ++ox) {
      int fx, nx;
      span(ox, w, ow, fx, nx);
      for (int k = 0; k < c; ++k) {
        Sum sum = 0;
        for (int dy = 0; dy < ny; ++dy) {
          const typename Codec::Sample* row = in + (size_t(fy + dy) * w + fx) * c + k;
          for (int dx = 0; dx < nx; ++dx)
            sum += codec.load(row[dx * c], k);
        }
        out[(size_t(oy) * ow + ox) * c + k] = codec.store(sum, nx * ny, k);
      }
    }
  }
}

// Output rows y0 .. y1 - 1 of a level of even sides from 8-bit linear samples.
template <int C>
void evenRowsLinear(const uint8_t* in, int w, uint8_t* out, int ow, int y0, int y1) {
  for (int oy = y0; oy < y1; ++oy) {
    const uint8_t* a = in + size_t(2 * oy) * w * C;
    const uint8_t* b = a + size_t(w) * C;
    uint8_t* o = out + size_t(oy) * ow * C;
    for (int ox = 0; ox < ow; ++ox, a += 2 * C, b += 2 * C, o += C) {
      for (int k = 0; k < C; ++k)
        o[k] = uint8_t((a[k] + a[k + C] + b[k] + b[k + C] + 2) >> 2);
    }
  }
}

// The same in linear light for sRGB samples, alpha (when C is 2 or 4) averaged linearly.
// Output columns from x0 on.
template <int C>
void evenRowsSrgb(const uint8_t* in, int w, uint8_t* out, int ow, int y0, int y1, int x0 = 0) {
  const SrgbTables& t = srgbTables();
  constexpr int colour = (C == 2 || C == 4) ? C - 1 : C;
  for (int oy = y0; oy < y1; ++oy) {
    const uint8_t* a = in + (size_t(2 * oy) * w + 2 * size_t(x0)) * C;
    const uint8_t* b = a + size_t(w) * C;
    uint8_t* o = out + (size_t(oy) * ow + size_t(x0)) * C;
    for (int ox = x0; ox < ow; ++ox, a += 2 * C, b += 2 * C, o += C) {
      for (int k = 0; k < colour; ++k) {
        uint32_t sum = uint32_t(t.toLinear[a[k]]) + t.toLinear[a[k + C]] + t.toLinear[b[k]] + t.toLinear[b[k + C]];
        o[k] = t.toSrgb[(sum + 2) >> 2];
      }
      if (colour < C)
        o[C - 1] = uint8_t((a[C - 1] + a[2 * C - 1] + b[C - 1] + b[2 * C - 1] + 2) >> 2);
    }
  }
}

#if defined(__x86_64__)
#define CELLGL_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool hasAvx512Vbmi() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}

// The toLinear table of 64 bytes (every byte's 16-bit value, low or high bytes) in 4 vectors.
struct ByteTable {
  __m512i part[4];
};

// Each byte of v looked up in a 256-entry byte table: two 128-entry permutes, chosen by bit 7.
CELLGL_AVX512_VBMI inline __m512i lookUp(const ByteTable& t, __m512i v) {
  __m512i low = _mm512_permutex2var_epi8(t.part[0], v, t.part[1]);
  __m512i high = _mm512_permutex2var_epi8(t.part[2], v, t.part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// One input row's 16 RGBA pixels (64 bytes) as the 32-bit sums of horizontal pairs: in each
// 128-bit lane, pairs gives the sums (R, G, B, A) of its first two pixels, pairs2 of its last
// two. Colour is summed in linear light, alpha as stored.
CELLGL_AVX512_VBMI inline void pairSums(const ByteTable& lowBytes, const ByteTable& highBytes, const uint8_t* in,
                                        __m512i& pairs, __m512i& pairs2) {
  // Each lane's 4 pixels reordered so the two samples a sum takes are neighbours:
  // R0 R1 G0 G1 B0 B1 A0 A1 R2 R3 G2 G3 B2 B3 A2 A3.
  alignas(64) static const uint8_t orderBytes[64] = {
      0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
      0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};
  const __m512i order = _mm512_load_si512(orderBytes);
  const __mmask32 alphaWords = 0xC0C0C0C0u;  // words 6 and 7 of every 8
  const __m512i bias = _mm512_set1_epi16(int16_t(0x8000)), ones = _mm512_set1_epi16(1);
  const __m512i unbias = _mm512_set1_epi32(65536), zero = _mm512_setzero_si512();
  __m512i v = _mm512_shuffle_epi8(_mm512_loadu_si512(in), order);
  __m512i lo = lookUp(lowBytes, v), hi = lookUp(highBytes, v);
  __m512i words[2] = {_mm512_unpacklo_epi8(lo, hi), _mm512_unpackhi_epi8(lo, hi)};
  __m512i raw[2] = {_mm512_unpacklo_epi8(v, zero), _mm512_unpackhi_epi8(v, zero)};
  __m512i* sums[2] = {&pairs, &pairs2};
  for (int i = 0; i < 2; ++i) {
    __m512i w = _mm512_mask_blend_epi16(alphaWords, words[i], raw[i]);
    // Unsigned words summed in pairs by a signed multiply-add: each biased by -32768, then back.
    *sums[i] = _mm512_add_epi32(_mm512_madd_epi16(_mm512_xor_si512(w, bias), ones), unbias);
  }
}

// Output rows y0 .. y1 - 1 of RGBA sRGB samples, 8 output pixels a step; the rest by the general
// loop. Same results as evenRowsSrgb<4>: the same tables and sums.
CELLGL_AVX512_VBMI int evenRowsSrgbRgbaVbmi(const SrgbTables& t, const uint8_t* in, int w, uint8_t* out, int ow,
                                            int y0, int y1) {
  ByteTable lowBytes, highBytes;
  alignas(64) uint8_t bytes[2][256];
  for (int i = 0; i < 256; ++i) {
    bytes[0][i] = uint8_t(t.toLinear[i] & 255);
    bytes[1][i] = uint8_t(t.toLinear[i] >> 8);
  }
  for (int k = 0; k < 4; ++k) {
    lowBytes.part[k] = _mm512_load_si512(bytes[0] + 64 * k);
    highBytes.part[k] = _mm512_load_si512(bytes[1] + 64 * k);
  }
  const __m512i two = _mm512_set1_epi32(2);
  const int steps = ow / 8;
  for (int oy = y0; oy < y1; ++oy) {
    const uint8_t* a = in + size_t(2 * oy) * w * 4;
    const uint8_t* b = a + size_t(w) * 4;
    uint8_t* o = out + size_t(oy) * ow * 4;
    for (int step = 0; step < steps; ++step, a += 64, b += 64, o += 32) {
      __m512i topFirst, topSecond, bottomFirst, bottomSecond;
      pairSums(lowBytes, highBytes, a, topFirst, topSecond);
      pairSums(lowBytes, highBytes, b, bottomFirst, bottomSecond);
      __m512i means[2] = {_mm512_add_epi32(topFirst, bottomFirst), _mm512_add_epi32(topSecond, bottomSecond)};
      // means[0] holds output pixels 0, 2, 4, 6 and means[1] 1, 3, 5, 7, four samples each.
      alignas(64) uint32_t mean[2][16];
      for (int i = 0; i < 2; ++i)
        _mm512_store_si512(mean[i], _mm512_maskz_srli_epi32(0xFFFF, _mm512_add_epi32(means[i], two), 2));
      for (int p = 0; p < 8; ++p) {
        const uint32_t* m = mean[p & 1] + 4 * (p >> 1);
        o[4 * p] = t.toSrgb[m[0]];
        o[4 * p + 1] = t.toSrgb[m[1]];
        o[4 * p + 2] = t.toSrgb[m[2]];
        o[4 * p + 3] = uint8_t(m[3]);
      }
    }
  }
  return steps * 8;
}
#else
bool hasAvx512Vbmi() {
  return false;
}
#endif

template <int C>
void evenRows(bool srgb, const uint8_t* in, int w, uint8_t* out, int ow, int y0, int y1) {
#if defined(__x86_64__)
  if (srgb && C == 4 && hasAvx512Vbmi()) {
    int done = evenRowsSrgbRgbaVbmi(srgbTables(), in, w, out, ow, y0, y1);
    if (done < ow)
      evenRowsSrgb<C>(in, w, out, ow, y0, y1, done);
    return;
  }
#endif
  if (srgb)
    evenRowsSrgb<C>(in, w, out, ow, y0, y1);
  else
    evenRowsLinear<C>(in, w, out, ow, y0, y1);
}

// One level from the one above it: pixel bytes in and out, rows split over threads when large.
struct LevelJob {
  const TextureImage& image;
  bool srgb;
  const unsigned char* in;
  int w, h;
  unsigned char* out;
  int ow, oh;

  void rows(int y0, int y1) const {
    const int c = image.getNumComponents();
    switch (image.getSampleType()) {
      case SampleType::u8:
        if (w % 2 == 0 && h % 2 == 0) {
          switch (c) {
            case 1: return evenRows<1>(srgb, in, w, out, ow, y0, y1);
            case 2: return evenRows<2>(srgb, in, w, out, ow, y0, y1);
            case 3: return evenRows<3>(srgb, in, w, out, ow, y0, y1);
            default: return evenRows<4>(srgb, in, w, out, ow, y0, y1);
          }
        }
        if (srgb)
          return anyRows(U8Srgb{srgbTables(), (c == 2 || c == 4) ? c - 1 : c}, in, w, h, c, out, ow, oh, y0, y1);
        return anyRows(U8Linear(), in, w, h, c, out, ow, oh, y0, y1);
      case SampleType::u16:
        return anyRows(U16(), reinterpret_cast<const uint16_t*>(in), w, h, c, reinterpret_cast<uint16_t*>(out), ow,
                       oh, y0, y1);
      case SampleType::f16:
        return anyRows(F16(), reinterpret_cast<const uint16_t*>(in), w, h, c, reinterpret_cast<uint16_t*>(out), ow,
                       oh, y0, y1);
      case SampleType::f32:
        return anyRows(F32(), reinterpret_cast<const float*>(in), w, h, c, reinterpret_cast<float*>(out), ow, oh,
                       y0, y1);
    }
  }

  // Below some 64 K output pixels a piece costs more than it saves. Linear levels are bound by
  // memory after four threads; sRGB ones do arithmetic or lookups for every sample and gain from
  // eight threads in pieces four times smaller.
  void run() const {
    splitWork(oh, std::max((srgb ? 16384 : 65536) / std::max(ow, 1), 1), srgb ? 8 : 4,
              [this](int64_t y0, int64_t y1) { rows(int(y0), int(y1)); });
  }
};

}  // namespace

TextureImage* generateBox(const TextureImage& image, bool srgb) {
  if (image.isCompressed() || image.getData() == nullptr) {
    setError(Error::unsupported, "generateBox: a compressed image or one without data");
    return nullptr;
  }
  if (image.getDepth() != 1) {
    setError(Error::unsupported, "generateBox: volumes are not filtered");
    return nullptr;
  }
  if (pixel::isPacked(image.getFormat())) {
    setError(Error::unsupported, "generateBox: packed pixels are not filtered");
    return nullptr;
  }
  int w = image.getWidth(), h = image.getHeight(), c = image.getNumComponents();
  if (w < 1 || h < 1 || c < 1 || c > 4 || (w == 1 && h == 1)) {
    setError(Error::unsupported, "generateBox: no chain below a %d x %d image of %d components", w, h, c);
    return nullptr;
  }
  bool encoded = srgb && image.getSampleType() == SampleType::u8;
  int levels = fullChainLevels(w, h) - 1;
  std::unique_ptr<TextureImage> chain(new TextureImage(std::max(w / 2, 1), std::max(h / 2, 1), c,
                                                       image.getSampleType(), levels, image.getLayers(),
                                                       image.getFaces()));
  if (chain->getData() == nullptr) {
    setError(Error::outOfMemory, "generateBox: no memory for the chain below %d x %d pixels", w, h);
    return nullptr;
  }
  chain->setFormat(image.getFormat());
  chain->setOrigin(image.getOrigin());
  chain->setSrgb(image.isSrgb());
  chain->setRedGreen(image.isRedGreen());
  for (int layer = 0; layer < image.getLayers(); ++layer) {
    for (int face = 0; face < image.getFaces(); ++face) {
      const unsigned char* in = image.surface(0, layer, face);
      int iw = w, ih = h;
      for (int level = 0; level < levels; ++level) {
        unsigned char* out = chain->surface(level, layer, face);
        LevelJob job{image, encoded, in, iw, ih, out, chain->levelWidth(level), chain->levelHeight(level)};
        job.run();
        in = out;
        iw = job.ow;
        ih = job.oh;
      }
    }
  }
  return chain.release();
}

}  // namespace cellgl

#include "cellgl/image/box_mipmaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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
template <int C>
void evenRowsSrgb(const uint8_t* in, int w, uint8_t* out, int ow, int y0, int y1) {
  const SrgbTables& t = srgbTables();
  constexpr int colour = (C == 2 || C == 4) ? C - 1 : C;
  for (int oy = y0; oy < y1; ++oy) {
    const uint8_t* a = in + size_t(2 * oy) * w * C;
    const uint8_t* b = a + size_t(w) * C;
    uint8_t* o = out + size_t(oy) * ow * C;
    for (int ox = 0; ox < ow; ++ox, a += 2 * C, b += 2 * C, o += C) {
      for (int k = 0; k < colour; ++k) {
        uint32_t sum = uint32_t(t.toLinear[a[k]]) + t.toLinear[a[k + C]] + t.toLinear[b[k]] + t.toLinear[b[k + C]];
        o[k] = t.toSrgb[(sum + 2) >> 2];
      }
      if (colour < C)
        o[C - 1] = uint8_t((a[C - 1] + a[2 * C - 1] + b[C - 1] + b[2 * C - 1] + 2) >> 2);
    }
  }
}

template <int C>
void evenRows(bool srgb, const uint8_t* in, int w, uint8_t* out, int ow, int y0, int y1) {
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
  // memory after four threads; sRGB ones look up tables for every sample and gain from eight, in
  // pieces four times smaller.
  void run() const {
    int minimum = srgb ? 16384 : 65536;
    splitWork(oh, std::max(minimum / std::max(ow, 1), 1), srgb ? 8 : 4,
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

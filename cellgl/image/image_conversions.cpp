#include "cellgl/image/image_conversions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/image/compressed_format.h"
#include "cellgl/image/half_float.h"

namespace cellgl {

namespace {

// What the samples of an uncompressed image stand for.
enum class Kind { grey, alpha, red, colour };

Kind kindOf(const TextureImage& image) {
  int c = image.getNumComponents();
  if (c >= 3)
    return Kind::colour;
  if (image.isRedGreen())
    return Kind::red;
  if (c == 1 && image.getFormat() == pixel::alpha)
    return Kind::alpha;
  return Kind::grey;
}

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

// Reverses rows of rowBytes each, count of them, in place.
void reverseRows(unsigned char* first, int64_t rowBytes, int count, unsigned char* spare) {
  unsigned char* last = first + rowBytes * (count - 1);
  for (; first < last; first += rowBytes, last -= rowBytes) {
    std::memcpy(spare, first, size_t(rowBytes));
    std::memcpy(first, last, size_t(rowBytes));
    std::memcpy(last, spare, size_t(rowBytes));
  }
}

}  // namespace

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
  if (components < 1 || components > 4 || from < 1 || from > 4 || image.getData() == nullptr) {
    setError(Error::unsupported, "no conversion from %d to %d components", from, components);
    return nullptr;
  }
  SampleType type = image.getSampleType();
  if (type == SampleType::f16) {
    setError(Error::unsupported, "half-float images are not converted");
    return nullptr;
  }
  TextureImage* made = sameShape(image, components, type);
  if (made == nullptr)
    return nullptr;
  size_t count = size_t(imageBytes(image) / image.getPixelBytes());
  Kind kind = kindOf(image);
  if (type == SampleType::u8)
    convertAll<uint8_t>(image.getData(), made->getData(), count, kind, from, components);
  else if (type == SampleType::u16)
    convertAll<uint16_t>(image.getData(), made->getData(), count, kind, from, components);
  else
    convertAll<float>(image.getData(), made->getData(), count, kind, from, components);
  return made;
}

bool premultiplyAlpha(TextureImage& image) {
  if (image.isCompressed())
    return setError(Error::unsupported, "a compressed image is not premultiplied");
  int c = image.getNumComponents();
  if ((c != 2 && c != 4) || image.isRedGreen() || image.getData() == nullptr)
    return true;
  size_t count = size_t(imageBytes(image) / image.getPixelBytes());
  switch (image.getSampleType()) {
    case SampleType::u8: premultiplyRun(image.getData(), count, c); break;
    case SampleType::u16: premultiplyRun(reinterpret_cast<uint16_t*>(image.getData()), count, c); break;
    case SampleType::f32: premultiplyRun(reinterpret_cast<float*>(image.getData()), count, c); break;
    case SampleType::f16: return setError(Error::unsupported, "half-float images are not premultiplied");
  }
  return true;
}

TextureImage* toEightBits(const TextureImage& image) {
  if (image.isCompressed()) {
    setError(Error::unsupported, "a compressed image keeps its samples");
    return nullptr;
  }
  TextureImage* made = sameShape(image, image.getNumComponents(), SampleType::u8);
  if (made == nullptr)
    return nullptr;
  made->setFormat(image.getFormat());
  made->setRedGreen(image.isRedGreen());
  size_t count = size_t(imageBytes(image) / sampleBytes(image.getSampleType()));
  const unsigned char* in = image.getData();
  unsigned char* out = made->getData();
  auto fromFloat = [](float v) { return uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f); };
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
        out[i] = fromFloat(halfToFloat(v));
        break;
      }
      case SampleType::f32: {
        float v;
        std::memcpy(&v, in + 4 * i, 4);
        out[i] = fromFloat(v);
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
    std::vector<unsigned char> spare(static_cast<size_t>(rowBytes));
    RowOrder order(std::min(h, 4));
    for (int layer = 0; layer < image.getLayers(); ++layer) {
      unsigned char* surface = image.surface(level, layer, 0);
      for (int slice = 0; slice < d; ++slice, surface += rowBytes * rows) {
        reverseRows(surface, rowBytes, int(rows), spare.data());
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

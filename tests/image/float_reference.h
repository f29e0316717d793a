#pragma once
// Float pictures for tests: PFM files that oiiotool converts into other formats, oiiotool's
// --dumpdata decoding as the reference, and a decoded image's samples as floats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cellgl/image/texture_image.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

// A picture of floats, top row first, channels interleaved.
struct FloatPicture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<float> samples;

  float at(int x, int y, int c) const { return samples[(size_t(y) * width + x) * channels + c]; }
};

// A picture of width x height x channels whose sample (x, y, c) is value(x, y, c).
template <class Value>
FloatPicture makePicture(int width, int height, int channels, Value&& value) {
  FloatPicture p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        p.samples.push_back(float(value(x, y, c)));
  return p;
}

// Writes picture as a little-endian PFM (1 or 3 channels), whose rows run bottom to top.
inline std::string writePfm(const TempDir& temp, const std::string& name, const FloatPicture& picture) {
  std::string text = std::string(picture.channels == 1 ? "Pf" : "PF") + "\n" + std::to_string(picture.width) + " " +
                     std::to_string(picture.height) + "\n-1.0\n";
  std::vector<unsigned char> bytes(text.begin(), text.end());
  for (int y = picture.height - 1; y >= 0; --y) {
    const float* row = &picture.samples[size_t(y) * picture.width * picture.channels];
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(row);
    bytes.insert(bytes.end(), raw, raw + sizeof(float) * size_t(picture.width) * picture.channels);
  }
  return temp.write(name, bytes);
}

// oiiotool's decoding of the file: pixel values of its first subimage, top row first.
inline FloatPicture oiioDecode(const TempDir& temp, const std::string& path) {
  std::string out = temp.file("dump.txt");
  EXPECT_EQ(runCommand("oiiotool --dumpdata " + shellQuote(path) + " > " + shellQuote(out)), 0);
  std::vector<unsigned char> bytes = readWholeFile(out);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  FloatPicture picture;
  std::string line;
  std::getline(text, line);
  int w = 0, h = 0, c = 0;
  const char* colon = std::strchr(line.c_str(), ':');
  if (colon == nullptr || std::sscanf(colon + 1, " %d x %d, %d channel", &w, &h, &c) != 3) {
    ADD_FAILURE() << "no oiiotool dump: " << line;
    return picture;
  }
  picture.width = w;
  picture.height = h;
  picture.channels = c;
  picture.samples.resize(size_t(w) * h * c);
  while (std::getline(text, line)) {
    int x = 0, y = 0, consumed = 0;
    if (std::sscanf(line.c_str(), " Pixel (%d, %d):%n", &x, &y, &consumed) != 2 || x < 0 || y < 0 || x >= w ||
        y >= h)
      continue;
    std::istringstream values(line.substr(size_t(consumed)));
    for (int i = 0; i < c; ++i)
      values >> picture.samples[(size_t(y) * w + x) * c + i];
  }
  return picture;
}

inline float halfBitsToFloat(uint16_t h) {
  int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float value = exponent == 0    ? std::ldexp(float(mantissa), -24)
                : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                 : std::ldexp(float(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -value : value;
}

// Sample i of surface bytes as a float, whatever the image's sample type.
inline float sampleAt(const TextureImage& image, const unsigned char* bytes, size_t i) {
  switch (image.getSampleType()) {
    case SampleType::u8: return float(bytes[i]);
    case SampleType::u16: {
      uint16_t v;
      std::memcpy(&v, bytes + 2 * i, 2);
      return float(v);
    }
    case SampleType::f16: {
      uint16_t v;
      std::memcpy(&v, bytes + 2 * i, 2);
      return halfBitsToFloat(v);
    }
    case SampleType::f32: {
      float v;
      std::memcpy(&v, bytes + 4 * i, 4);
      return v;
    }
  }
  return 0;
}

// The image's level 0 as a picture, top row first, whatever its origin.
inline FloatPicture pictureOf(const TextureImage& image) {
  FloatPicture picture;
  picture.width = image.getWidth();
  picture.height = image.getHeight();
  picture.channels = image.getNumComponents();
  picture.samples.resize(size_t(picture.width) * picture.height * picture.channels);
  size_t row = size_t(picture.width) * picture.channels;
  for (int y = 0; y < picture.height; ++y) {
    int stored = image.getOrigin() == Origin::topLeft ? y : picture.height - 1 - y;
    for (size_t i = 0; i < row; ++i)
      picture.samples[size_t(y) * row + i] = sampleAt(image, image.getData(), size_t(stored) * row + i);
  }
  return picture;
}

// Each sample of actual within tolerance(expected pixel) of expected's; reports the first few
// differences.
template <class Tolerance>
void expectNear(const FloatPicture& actual, const FloatPicture& expected, Tolerance&& tolerance) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.channels, expected.channels);
  int reported = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      float allowed = tolerance(expected, x, y);
      for (int c = 0; c < expected.channels; ++c) {
        float a = actual.at(x, y, c), e = expected.at(x, y, c);
        if (!(std::fabs(a - e) <= allowed) && !(std::isnan(a) && std::isnan(e)) && reported++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << a << ", expected " << e;
      }
    }
  }
}

// Exact samples.
inline float exactly(const FloatPicture&, int, int) {
  return 0;
}

// A millionth of the pixel's largest channel: the nine digits oiiotool prints.
inline float printPrecision(const FloatPicture& p, int x, int y) {
  float largest = 0;
  for (int c = 0; c < p.channels; ++c)
    largest = std::max(largest, std::fabs(p.at(x, y, c)));
  return largest * 1e-6f;
}

// 1% of the pixel's largest channel, the precision of a shared exponent.
inline float rgbePrecision(const FloatPicture& p, int x, int y) {
  float largest = 0;
  for (int c = 0; c < p.channels; ++c)
    largest = std::max(largest, std::fabs(p.at(x, y, c)));
  return largest * 0.01f;
}

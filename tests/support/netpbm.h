#pragma once
// Binary Netpbm pictures, the form ImageMagick, djpeg and `import` hand decoded pixels to tests.

#include <string>
#include <vector>

// A PPM (P6, 3 channels) or PGM (P5, 1 channel): samples scaled to 8 bits, top row first.
struct Netpbm {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<unsigned char> samples;

  const unsigned char* pixel(int x, int y) const {
    return &samples[(static_cast<size_t>(y) * width + x) * channels];
  }
};

// Parses P6 or P5 with 8 or 16 bits per sample and comments in the header; false when the bytes
// are not one or are too few for the size they give.
bool parseNetpbm(const std::string& bytes, Netpbm& out);
bool readNetpbm(const std::string& path, Netpbm& out);

#pragma once
// DDS files built byte by byte in tests: the 128-byte header and the surface data after it.

#include <cstdint>
#include <cstring>

#include "tests/texture/image_fixtures.h"
#include "cellgl/texture/texture_image.h"

using namespace cellgl;

inline uint32_t fourCC(const char* text) {
  uint32_t v;
  std::memcpy(&v, text, 4);
  return v;
}

constexpr uint32_t ALPHAPIXELS = 0x1, FOURCC = 0x4, RGB = 0x40;

struct DdsFields {
  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t mipMapCount = 0;
  uint32_t flags = 0x1007;  // caps, height, width, pixel format
  uint32_t pitch = 0;
  uint32_t pixelFlags = FOURCC;
  const char* fourCC = "DXT1";
  uint32_t bitCount = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  uint32_t caps = 0x1000;
  uint32_t caps2 = 0;
  Bytes data;
  const char* magic = "DDS ";
};

inline Bytes ddsFile(const DdsFields& s) {
  Bytes out(s.magic, s.magic + 4);
  put32(out, 124);
  put32(out, s.flags);
  put32(out, s.height);
  put32(out, s.width);
  put32(out, s.pitch);
  put32(out, 0);
  put32(out, s.mipMapCount);
  out.resize(76, 0);
  put32(out, 32);
  put32(out, s.pixelFlags);
  put32(out, s.fourCC ? fourCC(s.fourCC) : 0);
  put32(out, s.bitCount);
  for (uint32_t m : s.masks)
    put32(out, m);
  put32(out, s.caps);
  put32(out, s.caps2);
  out.resize(128, 0);
  append(out, s.data);
  return out;
}

// n bytes counting up from start, so every byte of a block is told apart.
inline Bytes counting(size_t n, int start = 0) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<unsigned char>(start + i * 7);
  return out;
}


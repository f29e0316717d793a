#pragma once
// DDS files built byte by byte in tests: the 128-byte header and the surface data after it.

#include <cstdint>
#include <cstring>

#include "cellgl/image/dds_format.h"
#include "cellgl/image/texture_image.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

inline uint32_t fourCC(const char* text) {
  uint32_t v;
  std::memcpy(&v, text, 4);
  return v;
}

// The pixel-format flags the fixtures set.
using dds::pixelAlpha;
using dds::pixelFourCC;
using dds::pixelRgb;

struct DdsFields {
  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t mipMapCount = 0;
  uint32_t flags = 0x1007;  // caps, height, width, pixel format
  uint32_t pitch = 0;
  uint32_t depth = 0;
  uint32_t pixelFlags = pixelFourCC;
  const char* fourCC = "DXT1";
  uint32_t bitCount = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  uint32_t caps = 0x1000;
  uint32_t caps2 = 0;
  Bytes data;
  const char* magic = "DDS ";
  // The DX10 extension, written after the description when fourCC is "DX10".
  uint32_t dxgiFormat = 0;
  uint32_t dimension = 3;  // 2D
  uint32_t miscFlag = 0;
  uint32_t arraySize = 1;
};

inline Bytes ddsFile(const DdsFields& s) {
  Bytes out(s.magic, s.magic + 4);
  put32(out, 124);
  put32(out, s.flags);
  put32(out, s.height);
  put32(out, s.width);
  put32(out, s.pitch);
  put32(out, s.depth);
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
  if (s.fourCC != nullptr && std::strcmp(s.fourCC, "DX10") == 0) {
    put32(out, s.dxgiFormat);
    put32(out, s.dimension);
    put32(out, s.miscFlag);
    put32(out, s.arraySize);
    put32(out, 0);
  }
  append(out, s.data);
  return out;
}

// A DX10 file of one DXGI format, w x h with mips levels, holding data.
inline DdsFields dx10(uint32_t dxgiFormat, uint32_t w, uint32_t h, uint32_t mips, Bytes data) {
  DdsFields s;
  s.fourCC = "DX10";
  s.dxgiFormat = dxgiFormat;
  s.width = w;
  s.height = h;
  s.mipMapCount = mips;
  s.data = std::move(data);
  return s;
}

// n bytes from a fixed pseudo-random sequence: block data whose every field varies.
inline Bytes noise(size_t n, uint32_t seed = 1) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<unsigned char>(x >> 24);
  }
  return out;
}

// n bytes counting up from start, so every byte of a block is told apart.
inline Bytes counting(size_t n, int start = 0) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<unsigned char>(start + i * 7);
  return out;
}

// Runs a Python script (Pillow's python3, /usr/bin/python3) with the folder's path as its one
// argument; true when it succeeds.
inline bool runPythonScript(const TempDir& dir, const std::string& script) {
  std::string file = dir.write("script.py", script);
  return runCommand("/usr/bin/python3 " + shellQuote(file) + " " + shellQuote(dir.path())) == 0;
}

// Pillow's decode of a file as raw bytes of its own mode (L, RGB or RGBA); empty when it has none.
inline Bytes pillow(const TempDir& dir, const std::string& path, const char* mode) {
  std::string out = path + "." + mode + ".raw";
  std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "assert im.mode == sys.argv[3], im.mode\nopen(sys.argv[2], 'wb').write(im.tobytes())\n";
  std::string scriptFile = dir.write("pillow.py", script);
  if (runCommand("/usr/bin/python3 " + shellQuote(scriptFile) + " " + shellQuote(path) + " " + shellQuote(out) + " " +
                 mode + " 2>/dev/null") != 0)
    return {};
  return readWholeFile(out);
}

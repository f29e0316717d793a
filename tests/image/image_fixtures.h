#pragma once
// Small image files built byte by byte in tests, and decoding them through a reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/image/texture_image.h"
#include "cellgl/resource/memory_file.h"
#include "tests/support/memory_files.h"

using namespace cellgl;

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& out, unsigned value) {
  out.push_back(value & 0xFF);
  out.push_back((value >> 8) & 0xFF);
}

inline void put32(Bytes& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// 16-bit little-endian values.
inline Bytes le16(std::initializer_list<unsigned> values) {
  Bytes out;
  for (unsigned v : values)
    put16(out, v);
  return out;
}

inline void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// A memory file over a malloc copy of bytes, as openFile would hand it to a reader.
inline std::unique_ptr<MemoryFile> memoryFile(const Bytes& bytes) {
  return std::unique_ptr<MemoryFile>(newMemoryFile(bytes, 1));
}

// Decodes bytes through a memory file that borrows them, as loadTextureImage(data, length,
// extension) does: a read past their end meets the end of the vector's block (fatal in the ASan
// build).
inline std::unique_ptr<TextureImage> decode(ImageReader& reader, const Bytes& bytes) {
  std::unique_ptr<MemoryFile> file(MemoryFile::borrow(bytes.data(), int(bytes.size())));
  return std::unique_ptr<TextureImage>(reader.load(file.get()));
}

// The image's samples top row first, as a raw file holds them: 16-bit samples big-endian.
inline Bytes rawTopDown(const TextureImage& image) {
  const size_t row = size_t(image.getWidth()) * size_t(image.getPixelBytes());
  const bool wide = image.getSampleType() == SampleType::u16;
  Bytes out;
  out.reserve(row * size_t(image.getHeight()));
  for (int y = 0; y < image.getHeight(); ++y) {
    int stored = image.getOrigin() == Origin::topLeft ? y : image.getHeight() - 1 - y;
    const unsigned char* p = image.getData() + size_t(stored) * row;
    for (size_t i = 0; i < row; i += wide ? 2 : 1) {
      if (wide) {
        uint16_t v;
        std::memcpy(&v, p + i, 2);
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v & 0xFF));
      } else {
        out.push_back(p[i]);
      }
    }
  }
  return out;
}

// The image's bytes, row 0 first.
inline Bytes pixels(const TextureImage& image) {
  size_t size = size_t(image.getWidth()) * image.getHeight() * image.getNumComponents();
  return Bytes(image.getData(), image.getData() + size);
}

// A file and the uncompressed image it decodes to.
struct DecodeCase {
  const char* name;
  Bytes file;
  int width, height, components;
  Bytes expected;  // image bytes, row 0 (the bottom row) first
};

inline void expectDecodes(ImageReader& reader, const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode(reader, c.file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), c.width);
    EXPECT_EQ(image->getHeight(), c.height);
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_FALSE(image->isCompressed());
    EXPECT_EQ(pixels(*image), c.expected);
  }
}

// A file the reader must refuse.
struct RefusedCase {
  const char* name;
  Bytes file;
};

inline void expectRefused(ImageReader& reader, const std::vector<RefusedCase>& cases) {
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(reader, c.file), nullptr);
  }
}

// Every prefix of a file (of each case's file) is refused without reading past the end (an
// overrun is fatal in the ASan build).
inline void expectEveryPrefixRefused(ImageReader& reader, const Bytes& file) {
  for (size_t size = 0; size < file.size(); ++size) {
    Bytes cut(file.begin(), file.begin() + long(size));
    EXPECT_EQ(decode(reader, cut), nullptr) << "prefix of " << size << " bytes";
  }
}

inline void expectEveryTruncationRefused(ImageReader& reader, const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectEveryPrefixRefused(reader, c.file);
  }
}

// FNV-1a over the bytes, as 16 hex digits.
inline std::string pixelHash(const Bytes& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A BMP with an information header of infoSize bytes: the fields of the 40-byte header, then
// (for larger headers) the masks and zeros. A 40-byte header is followed by its masks, if any;
// the colour table comes next, the data at bfOffBits.
struct BmpFields {
  int32_t width = 1;
  int32_t height = 1;
  int bitCount = 24;
  uint32_t compression = 0;
  Bytes colourTable;  // 4 bytes per entry: B, G, R, reserved
  Bytes data;
  uint32_t clrUsed = 0;
  int64_t offBits = -1;  // default: right after the colour table
  uint32_t infoSize = 40;
  int planes = 1;
  uint16_t type = 0x4D42;
  std::vector<uint32_t> masks;  // red, green, blue (and alpha)
};

inline Bytes bmpFile(const BmpFields& s) {
  Bytes out;
  size_t afterHeader = s.infoSize == 40 ? 4 * s.masks.size() : 0;
  uint32_t offBits = s.offBits >= 0 ? uint32_t(s.offBits)
                                    : uint32_t(14 + std::max<uint32_t>(s.infoSize, 40) + afterHeader +
                                               s.colourTable.size());
  put16(out, s.type);
  put32(out, uint32_t(offBits + s.data.size()));
  put32(out, 0);
  put32(out, offBits);
  put32(out, s.infoSize);
  put32(out, uint32_t(s.width));
  put32(out, uint32_t(s.height));
  put16(out, s.planes);
  put16(out, s.bitCount);
  put32(out, s.compression);
  put32(out, uint32_t(s.data.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, s.clrUsed);
  put32(out, 0);
  for (uint32_t mask : s.masks)
    put32(out, mask);
  if (s.infoSize > 40)
    out.resize(14 + s.infoSize, 0);
  append(out, s.colourTable);
  if (out.size() < offBits)
    out.resize(offBits, 0);
  append(out, s.data);
  return out;
}

// A colour table whose entry i is R = i, G = 255 - i, B = 2i, as 4-byte B, G, R, 0 entries.
inline Bytes rampTable(int entries) {
  Bytes table;
  for (int i = 0; i < entries; ++i) {
    table.push_back((2 * i) & 0xFF);
    table.push_back((255 - i) & 0xFF);
    table.push_back(i & 0xFF);
    table.push_back(0);
  }
  return table;
}

// The three bytes the ramp table gives entry i.
inline Bytes ramp(int i) {
  return {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
          static_cast<unsigned char>(2 * i)};
}

// The 18-byte TGA header followed by the image ID, colour map and pixel data.
struct TgaFields {
  int imageType = 2;
  int width = 1;
  int height = 1;
  int depth = 24;
  int descriptor = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  Bytes id;
  Bytes colourMap;
  Bytes data;
};

inline Bytes tgaFile(const TgaFields& s) {
  Bytes out;
  out.push_back(static_cast<unsigned char>(s.id.size()));
  out.push_back(s.mapLength > 0 ? 1 : 0);
  out.push_back(static_cast<unsigned char>(s.imageType));
  put16(out, 0);
  put16(out, s.mapLength);
  out.push_back(static_cast<unsigned char>(s.mapEntryBits));
  put16(out, 0);
  put16(out, 0);
  put16(out, s.width);
  put16(out, s.height);
  out.push_back(static_cast<unsigned char>(s.depth));
  out.push_back(static_cast<unsigned char>(s.descriptor));
  append(out, s.id);
  append(out, s.colourMap);
  append(out, s.data);
  return out;
}

inline Bytes repeat(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i)
    append(out, unit);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    append(out, part);
  return out;
}

#include "cellgl/image/readers/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/image/conformance_golden.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

void putBe32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(Bytes& out, const char* type, const Bytes& data, bool goodCrc = true) {
  putBe32(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  append(body, data);
  append(out, body);
  uLong crc = crc32(0, body.data(), uInt(body.size()));
  putBe32(out, uint32_t(goodCrc ? crc : crc ^ 1));
}

struct PngFields {
  uint32_t width = 1;
  uint32_t height = 1;
  int bitDepth = 8;
  int colorType = 2;
  std::vector<Bytes> rows;  // each row's samples, packed as the file stores them, without the filter byte
  Bytes palette;            // PLTE data: R, G, B per entry
  Bytes transparency;       // tRNS data
  bool badIdatCrc = false;
  bool withIdat = true;
  bool withEnd = true;
  int filter = 0;           // every row's filter byte, the row filtered by it when 0 to 4; -1: each in turn
  int firstFilter = 0;      // with filter -1: row 0's filter, row y's (firstFilter + y) % 5
  size_t idatSize = 0;      // above 0: the image data in chunks of this size, after an empty one
  bool garbledData = false; // the deflate stream replaced by bytes no inflater takes
  bool chunkInData = false; // a text chunk between the first two IDAT chunks
};

int channelsOf(int colorType) {
  return colorType == 0 || colorType == 3 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : 4;
}

// One row filtered as a PNG encoder does: by its left neighbour a (pixelBytes before), the byte
// above b and the one above-left c.
Bytes filterRow(int filter, const Bytes& row, const Bytes& above, size_t pixelBytes) {
  Bytes out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    int a = i >= pixelBytes ? row[i - pixelBytes] : 0, b = above.empty() ? 0 : above[i];
    int c = i >= pixelBytes && !above.empty() ? above[i - pixelBytes] : 0;
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
    out[i] = static_cast<unsigned char>(row[i] - (filter <= 4 ? predicted[filter] : 0));
  }
  return out;
}

Bytes pngFile(const PngFields& s) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  putBe32(header, s.width);
  putBe32(header, s.height);
  header.push_back(static_cast<unsigned char>(s.bitDepth));
  header.push_back(static_cast<unsigned char>(s.colorType));
  header.insert(header.end(), {0, 0, 0});
  chunk(out, "IHDR", header);
  if (!s.palette.empty())
    chunk(out, "PLTE", s.palette);
  if (!s.transparency.empty())
    chunk(out, "tRNS", s.transparency);
  if (s.withIdat) {
    Bytes raw;
    const size_t pixelBytes = size_t(std::max(1, channelsOf(s.colorType) * s.bitDepth / 8));
    for (size_t y = 0; y < s.rows.size(); ++y) {
      int filter = s.filter < 0 ? int((size_t(s.firstFilter) + y) % 5) : s.filter;
      raw.push_back(static_cast<unsigned char>(filter));
      append(raw, filterRow(filter, s.rows[y], y > 0 ? s.rows[y - 1] : Bytes(), pixelBytes));
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    if (s.garbledData)
      std::fill(packed.begin() + 2, packed.end(), 0xFF);
    if (s.idatSize == 0) {
      chunk(out, "IDAT", packed, !s.badIdatCrc);
    } else {
      chunk(out, "IDAT", {});
      for (size_t at = 0; at < packed.size(); at += s.idatSize) {
        chunk(out, "IDAT", Bytes(packed.begin() + long(at), packed.begin() + long(std::min(packed.size(), at + s.idatSize))));
        if (at == 0 && s.chunkInData)
          chunk(out, "tEXt", {'a', 0, 'b'});
      }
    }
  }
  if (s.withEnd)
    chunk(out, "IEND", {});
  return out;
}

PngFields png(uint32_t w, std::vector<Bytes> rows, int colorType, int bitDepth = 8, Bytes palette = {}) {
  PngFields s;
  s.width = w;
  s.height = uint32_t(rows.size());
  s.rows = std::move(rows);
  s.colorType = colorType;
  s.bitDepth = bitDepth;
  s.palette = std::move(palette);
  return s;
}

TEST(PngReader, ColourTypesAndBitDepths) {
  struct Case {
    const char* name;
    PngFields fields;
    int components;
    Bytes pixels;  // row 0 first: the bottom row of the picture
  };
  PngFields paletteWithAlpha = png(2, {{1, 0}}, 3, 8, {9, 8, 7, 6, 5, 4});
  paletteWithAlpha.transparency = {0, 128};
  const Case cases[] = {
      {"RGB, the top row stored last", png(2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 2), 3,
       {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      {"RGBA keeps alpha", png(2, {{1, 2, 3, 4, 5, 6, 7, 8}}, 6), 4, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"grey 8 bits", png(3, {{0, 128, 255}, {1, 2, 3}}, 0), 1, {1, 2, 3, 0, 128, 255}},
      {"grey 1 bit", png(10, {{0xB3, 0x80}}, 0, 1), 1, {255, 0, 255, 255, 0, 0, 255, 255, 255, 0}},
      {"grey 2 bits", png(5, {{0x1B, 0xC0}}, 0, 2), 1, {0, 85, 170, 255, 255}},
      {"grey 4 bits", png(3, {{0x0F, 0x80}}, 0, 4), 1, {0, 255, 136}},
      {"grey 16 bits", png(2, {{0xFF, 0xFF, 0x80, 0x80}}, 0, 16), 1, {255, 128}},
      // Grey with alpha keeps the grey sample, as plain grey does; the alpha is dropped.
      {"grey+alpha keeps grey", png(2, {{10, 200, 20, 100}}, 4), 1, {10, 20}},
      {"grey+alpha 16 bits", png(1, {{0x12, 0x34, 0xFF, 0xFF}}, 4, 16), 1, {0x12}},
      {"RGB 16 bits", png(1, {{0xFF, 0xFF, 0x00, 0x00, 0x7F, 0x7F}}, 2, 16), 3, {255, 0, 127}},
      {"RGBA 16 bits", png(1, {{0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00, 0xFF, 0xFF}}, 6, 16), 4, {0, 255, 128, 255}},
      {"palette 8 bits", png(3, {{2, 1, 0}}, 3, 8, {0, 0, 0, 10, 20, 30, 255, 0, 0}), 3,
       {255, 0, 0, 10, 20, 30, 0, 0, 0}},
      {"palette 1 bit", png(9, {{0xAA, 0x80}}, 3, 1, {1, 2, 3, 4, 5, 6}), 3,
       {4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}},
      {"palette 2 bits", png(3, {{0x1B}}, 3, 2, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}), 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}},
      {"palette 4 bits", png(2, {{0x10}}, 3, 4, {7, 7, 7, 9, 9, 9}), 3, {9, 9, 9, 7, 7, 7}},
      {"palette transparency not applied", paletteWithAlpha, 3, {6, 5, 4, 9, 8, 7}},
      // An index past the palette gives black instead of reading beyond it.
      {"palette index out of range", png(2, {{1, 200}}, 3, 8, {1, 2, 3, 4, 5, 6}), 3, {4, 5, 6, 0, 0, 0}},
  };
  PngReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode(reader, pngFile(c.fields));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), int(c.fields.width));
    EXPECT_EQ(image->getHeight(), int(c.fields.height));
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(pixels(*image), c.pixels);
  }
}

TEST(PngReader, RefusesBrokenAndLyingFilesWithTheirReasons) {
  const PngFields good = png(2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 2);
  auto with = [&](auto change) {
    PngFields s = good;
    change(s);
    return pngFile(s);
  };
  Bytes whole = pngFile(good);
  auto cut = [&](size_t keep) { return Bytes(whole.begin(), whole.begin() + long(keep)); };
  const Error corrupt = Error::corrupt, overLimit = Error::overLimit;
  const std::vector<ReasonCase> cases = {
      {"empty", Bytes{}, corrupt, "signature"},
      {"JPEG start-of-image", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, corrupt, "signature"},
      {"signature only", cut(8), corrupt, "cut short"},
      {"signature cut", cut(5), corrupt, "signature"},
      {"header cut", cut(20), corrupt, "cut short"},
      {"cut inside the image data", cut(whole.size() - 16), corrupt, "cut short"},
      {"palette image cut inside the image data",
       [] {
         Bytes file = pngFile(png(3, {{2, 1, 0}, {0, 1, 2}}, 3, 8, {0, 0, 0, 10, 20, 30, 255, 0, 0}));
         file.resize(file.size() - 16);
         return file;
       }(),
       corrupt, "cut short"},
      {"end chunk missing", with([](PngFields& s) { s.withEnd = false; }), corrupt, "IEND"},
      {"no image data", with([](PngFields& s) { s.withIdat = false; }), corrupt, "out of place"},
      {"image data checksum wrong", with([](PngFields& s) { s.badIdatCrc = true; }), corrupt, "CRC"},
      {"too few rows", with([](PngFields& s) { s.height = 3; }), corrupt, "image data"},
      {"filter byte 5", with([](PngFields& s) { s.filter = 5; }), corrupt, "filter"},
      {"image data no inflater takes", with([](PngFields& s) { s.garbledData = true; }), corrupt, "IDAT"},
      {"text chunk inside the image data",
       with([](PngFields& s) {
         s.idatSize = 4;
         s.chunkInData = true;
       }),
       corrupt, "image data"},
      {"RGBA cut inside the image data",
       [] {
         PngFields s = png(3, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}}, 6);
         s.idatSize = 5;
         Bytes file = pngFile(s);
         file.resize(file.size() - 30);
         return file;
       }(),
       corrupt, "cut short"},
      {"colour type 5", with([](PngFields& s) { s.colorType = 5; }), corrupt, "IHDR"},
      {"bit depth 3", with([](PngFields& s) { s.bitDepth = 3; }), corrupt, "IHDR"},
      {"palette without PLTE", with([](PngFields& s) { s.colorType = 3; }), corrupt, "PLTE"},
      {"width 0", with([](PngFields& s) { s.width = 0; }), corrupt, "IHDR"},
      // Sizes over the limit, or that no file of this length could fill, refused before the
      // rows are allocated.
      {"30000 x 30000 RGBA", with([](PngFields& s) { s.width = s.height = 30000; s.colorType = 6; }), overLimit,
       "30000 x 30000"},
      {"8000 x 8000 RGB from 80 bytes", with([](PngFields& s) { s.width = s.height = 8000; }), corrupt,
       "bytes of rows"},
  };
  PngReader reader;
  expectReasons(reader, "PNG", cases);
}

// ImageMagick's decoding of a file as binary PPM or PGM, top row first. The samples are taken
// as stored: a gAMA chunk does not change them (the reader applies no gamma either).
Netpbm magickDecode(const TempDir& temp, const std::string& path, bool grey) {
  std::string out = temp.file(grey ? "reference.pgm" : "reference.ppm");
  EXPECT_EQ(runCommand("/usr/bin/convert " + shellQuote(path) + " -set colorspace sRGB -depth 8 " +
                       (grey ? "pgm:" : "ppm:") +
                       shellQuote(out)),
            0);
  Netpbm result;
  EXPECT_TRUE(readNetpbm(out, result));
  return result;
}

// The image's samples top row first, keeping channels 0..channels-1 of each pixel.
Bytes topDown(const TextureImage& image, int channels) {
  Bytes flipped = flipRows(image), out;
  for (size_t i = 0; i < flipped.size(); i += size_t(image.getNumComponents()))
    out.insert(out.end(), flipped.begin() + long(i), flipped.begin() + long(i) + channels);
  return out;
}

TEST(PngReader, FilesMadeByImageMagickMatchItsDecoding) {
  struct Case {
    const char* name;
    const char* options;  // between the generated picture and the output name
    int components;
  };
  const Case cases[] = {
      {"rgb.png", "PNG24:", 3},
      {"rgba.png", "-alpha set -channel A -fx 'i/w' +channel PNG32:", 4},
      {"rgb16.png", "-depth 16 PNG48:", 3},
      {"palette.png", "-colors 5 PNG8:", 3},
      {"grey.png", "-colorspace Gray -depth 8 PNG:", 1},
      {"grey4.png", "-colorspace Gray -depth 4 PNG:", 1},
      {"interlaced.png", "-interlace PNG PNG24:", 3},
  };
  TempDir temp;
  PngReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = temp.file(c.name);
    ASSERT_EQ(runCommand(std::string("/usr/bin/convert -size 23x11 gradient:red-blue -swirl 90 ") + c.options +
                         shellQuote(path)),
              0);
    auto image = decode(reader, readWholeFile(path));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getNumComponents(), c.components);
    Netpbm reference = magickDecode(temp, path, c.components == 1);
    ASSERT_EQ(reference.width, 23);
    ASSERT_EQ(reference.height, 11);
    Bytes ours = topDown(*image, reference.channels);
    ASSERT_EQ(ours.size(), reference.samples.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(ours[i]) - int(reference.samples[i])));
    EXPECT_LE(worst, std::string(c.name) == "rgb16.png" ? 1 : 0);
  }
}

// Pseudo-random rows over a gradient, so that each filter meets small and large differences
// and wraps around: height rows of width pixels of pixelBytes bytes.
std::vector<Bytes> noiseRows(uint32_t width, uint32_t height, size_t pixelBytes) {
  std::vector<Bytes> rows(height, Bytes(width * pixelBytes));
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < rows[y].size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      rows[y][i] = static_cast<unsigned char>(i / pixelBytes * 3 + y * 5 + ((seed >> 16) & 0x3F));
    }
  }
  return rows;
}

// Every filter in turn, row after row, in files of each layout taller than the band of rows the
// reader inflates at a time, their image data split into chunks across the bands: the rows
// against ImageMagick's raw decoding.
TEST(PngReader, EveryFilterOfEveryLayoutMatchesImageMagick) {
  struct Case {
    const char* name;
    int colorType;
    int bitDepth;
    bool keepDepth;
    const char* raw;  // ImageMagick's raw coder for the reference
  };
  const Case cases[] = {
      {"grey", 0, 8, false, "gray"},
      {"grey and alpha, the grey kept", 4, 8, false, "gray"},
      {"grey and alpha", 4, 8, true, "graya"},
      {"RGB", 2, 8, false, "rgb"},
      {"RGBA", 6, 8, false, "rgba"},
      {"grey, 16 bits", 0, 16, true, "gray"},
      {"grey and alpha, 16 bits", 4, 16, true, "graya"},
      {"RGB, 16 bits", 2, 16, true, "rgb"},
      {"RGBA, 16 bits", 6, 16, true, "rgba"},
  };
  const uint32_t width = 97, height = 3000;
  TempDir temp;
  PngReader reader;
  int first = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngFields fields = png(width, noiseRows(width, height, size_t(channelsOf(c.colorType) * c.bitDepth / 8)),
                           c.colorType, c.bitDepth);
    fields.filter = -1;
    // The first row, which has no row above, takes each filter in some of the cases.
    fields.firstFilter = first++ % 5;
    fields.idatSize = 7001;
    const Bytes file = pngFile(fields);
    std::string path = temp.write("picture.png", file), raw = temp.file("picture.raw");
    ASSERT_EQ(runCommand("/usr/bin/convert " + path + " -depth " + std::to_string(c.bitDepth) + " -endian MSB " +
                         c.raw + ":" + raw),
              0);
    std::unique_ptr<MemoryFile> memory(MemoryFile::borrow(file.data(), int(file.size())));
    std::unique_ptr<TextureImage> image(c.keepDepth ? reader.loadKeepingDepth(memory.get()) : reader.load(memory.get()));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->getHeight(), int(height));
    EXPECT_TRUE(rawTopDown(*image) == readWholeFile(raw));
  }
}

Bytes deflated(const Bytes& raw, int level = 9) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), level), Z_OK);
  packed.resize(size);
  return packed;
}

Bytes headerChunk(uint32_t width, uint32_t height, int bitDepth, int colorType) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  putBe32(header, width);
  putBe32(header, height);
  append(header, {static_cast<unsigned char>(bitDepth), static_cast<unsigned char>(colorType), 0, 0, 0});
  chunk(out, "IHDR", header);
  return out;
}

// A 44 KB 1-bit palette file of 32768 x 10900 zero pixels, padded with a private chunk so that
// it passes the deflate-ratio check: it used to take 1.4 GB (the RGB image and a byte of index
// per pixel); the limit refuses it before anything is allocated.
TEST(PngReader, OneBitGiantIsBounded) {
  const uint32_t width = 32768, height = 10900;
  Bytes file = headerChunk(width, height, 1, 3);
  chunk(file, "PLTE", {0, 0, 0, 255, 255, 255});
  chunk(file, "prVt", Bytes(1000, 0x55));
  chunk(file, "IDAT", deflated(Bytes(size_t(width / 8 + 1) * height, 0)));
  chunk(file, "IEND", {});
  PngReader reader;
  expectBounded(reader, "1-bit palette 32768 x 10900", file, false, Error::overLimit);
}

// A 1 MB file of 130 zTXt chunks, each inflating to nearly 8 MB (what libpng takes by default),
// before a 1 x 1 image: it used to take 1 GB and 5 s; the text is now skipped unread.
TEST(PngReader, TextChunkBombIsSkipped) {
  Bytes file = headerChunk(1, 1, 8, 0);
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  append(text, deflated(Bytes(7900000, 'a')));
  for (int i = 0; i < 130; ++i)
    chunk(file, "zTXt", text);
  chunk(file, "IDAT", deflated({0, 77}));
  chunk(file, "IEND", {});
  PngReader reader;
  expectBounded(reader, "130 zTXt chunks of 8 MB", file, true, Error::none);
  auto image = decode(reader, file);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixels(*image), Bytes{77});
}

// Image data past the last row (here 200 MB of zeros after a 1 x 1 image) is not inflated:
// the chunks after the rows are only checked whole, with their CRCs.
TEST(PngReader, SurplusImageDataIsNotInflated) {
  Bytes file = headerChunk(1, 1, 8, 2);
  {
    Bytes raw = {0, 1, 2, 3};
    raw.resize(200u << 20, 0);
    chunk(file, "IDAT", deflated(raw));
  }
  chunk(file, "IEND", {});
  PngReader reader;
  expectBounded(reader, "1 x 1 with 200 MB of surplus image data", file, true, Error::none);
  Bytes badEnd = file;
  badEnd[badEnd.size() - 1] ^= 1;
  Bytes noEnd(file.begin(), file.end() - 12);
  for (const Bytes& bad : {badEnd, noEnd}) {
    EXPECT_EQ(decode(reader, bad), nullptr);
    EXPECT_EQ(lastError(), Error::corrupt);
  }
}

// 16000 x 8000 1-bit palette pixels (384 MB as RGB) in a process that cannot find the memory.
TEST(PngReader, ImageThatCannotBeAllocatedIsOutOfMemory) {
  Bytes file = headerChunk(16000, 8000, 1, 3);
  chunk(file, "PLTE", {0, 0, 0, 255, 255, 255});
  chunk(file, "IDAT", deflated(Bytes(size_t(2001) * 8000, 0)));
  chunk(file, "IEND", {});
  PngReader reader;
  expectOutOfMemory(reader, file);
}

// A legitimate 9000 x 9000 RGBA picture (324 MB decoded) is over the default limit and loads
// once the limit is raised. Each row is stored with the Sub filter: its first pixel, then the
// difference 1 in red, so that pixel (x, y from the top) is (x + y, y >> 8, 7, 255).
TEST(PngReader, LargeImageLoadsWithRaisedLimits) {
  const uint32_t side = 9000;
  Bytes file = headerChunk(side, side, 8, 6);
  {
    Bytes row = {1, 0, 0, 7, 255};
    append(row, repeat({1, 0, 0, 0}, side - 1));
    Bytes raw;
    raw.reserve(row.size() * side);
    for (uint32_t y = 0; y < side; ++y) {
      row[1] = static_cast<unsigned char>(y);
      row[2] = static_cast<unsigned char>(y >> 8);
      append(raw, row);
    }
    chunk(file, "IDAT", deflated(raw, 6));
  }
  chunk(file, "IEND", {});
  PngReader reader;
  ChildLoad refused = loadInChild(reader, file);
  EXPECT_FALSE(refused.loaded);
  EXPECT_STREQ(errorName(refused.error), "overLimit");
  LoadLimits raised;
  raised.maxImageBytes = int64_t(512) << 20;
  ChildLoad loaded = loadInChild(reader, file, raised);
  std::printf("9000 x 9000 RGBA in %zu bytes, limit 512 MiB: %s, peak %.0f MiB, %.2f s\n", file.size(),
              loaded.loaded ? "loaded" : errorName(loaded.error), loaded.peakMiB, loaded.cpuSeconds);
  EXPECT_TRUE(loaded.loaded);
  setLoadLimits(raised);
  auto image = decode(reader, file);
  setLoadLimits(LoadLimits());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->getWidth(), int(side));
  ASSERT_EQ(image->getHeight(), int(side));
  // Row 0 is the picture's bottom row.
  for (uint32_t y : {0u, 4500u, side - 1}) {
    for (uint32_t x : {0u, 1u, side - 1}) {
      const unsigned char* p = image->getData() + (size_t(side - 1 - y) * side + x) * 4;
      EXPECT_EQ(Bytes(p, p + 4), (Bytes{static_cast<unsigned char>(x + y), static_cast<unsigned char>(y >> 8), 7, 255}))
          << "pixel " << x << ", " << y;
    }
  }
}

TEST(PngReader, ConformanceFiles) {
  std::string folder = conformanceDir() + "/png";
  if (!isDirectory(folder))
    GTEST_SKIP() << "conformance folder " << folder << " not found";
  TempDir temp;
  PngReader reader;
  std::vector<std::string> lines;
  for (const std::string& name : filesIn(folder, ".png")) {
    SCOPED_TRACE(name);
    std::string path = folder + "/" + name;
    auto image = decode(reader, readWholeFile(path));
    lines.push_back(goldenLine(name, image.get()));
    if (name[0] == 'x') {
      EXPECT_EQ(image, nullptr) << "corrupt files are refused";
      continue;
    }
    ASSERT_NE(image, nullptr);
    // 16-bit samples scaled to 8 bits may round the other way by one.
    int tolerance = readWholeFile(path)[24] == 16 ? 1 : 0;
    // The colour type sits at byte 25. Greyscale (0) and grey with alpha (4) become one
    // component holding the grey sample, which a standard decoder shows as grey; the others
    // are compared as RGB (transparency and alpha aside).
    int colourType = readWholeFile(path)[25];
    bool grey = colourType == 0 || colourType == 4;
    EXPECT_EQ(image->getNumComponents(), grey ? 1 : colourType == 6 ? 4 : 3);
    Netpbm reference = magickDecode(temp, path, grey);
    ASSERT_EQ(reference.width, image->getWidth());
    ASSERT_EQ(reference.height, image->getHeight());
    Bytes ours = topDown(*image, reference.channels);
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(ours[i]) - int(reference.samples[i])));
    EXPECT_LE(worst, tolerance);
  }
  expectGolden("png", lines);
}

}  // namespace

/*
 * Feeds PNG files to PngReader and compares the decoded samples with tables or with ImageMagick.
 * Small files are assembled byte by byte: png() fills a PngFields, and pngFile turns it into
 * chunks with their checksums. Changing fields or cutting the bytes yields the files that must be
 * refused. For real pictures magickDecode supplies the reference, top row first, and topDown
 * brings the reader's bottom-first image into the same order. The conformance test also collects
 * one line per file for a golden comparison, and is skipped when its folder is absent.
 */
#include "cellgl/texture/readers/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/texture/conformance_golden.h"
#include "tests/texture/image_fixtures.h"

using namespace cellgl;

namespace {

// PNG stores its integers with the high byte first: 0x01020304 is written as 1, 2, 3, 4. The cast
// keeps the low eight bits of each shifted value.
void putBe32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

// Writes length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data, hence the joined body. type must have at least four characters.
void chunk(Bytes& out, const char* type, const Bytes& data, bool goodCrc = true) {
  putBe32(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  append(body, data);
  append(out, body);
  uLong crc = crc32(0, body.data(), uInt(body.size()));
  // A bad checksum differs in its lowest bit only, so everything else in the chunk stays valid and
  // the checksum alone can cause the refusal.
  putBe32(out, uint32_t(goodCrc ? crc : crc ^ 1));
}

// The fields go into the file as they stand, without being checked against each other. That lets a
// test declare a size, colour type or bit depth that the rows do not bear out.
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
};

Bytes pngFile(const PngFields& s) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  putBe32(header, s.width);
  putBe32(header, s.height);
  header.push_back(static_cast<unsigned char>(s.bitDepth));
  header.push_back(static_cast<unsigned char>(s.colorType));
  // Compression, filter method and interlacing, all 0: deflate, the standard filters, not
  // interlaced. They bring the header to its required 13 bytes.
  header.insert(header.end(), {0, 0, 0});
  chunk(out, "IHDR", header);
  // The order matters to PNG: the palette comes before its transparency, and both come before the
  // image data.
  if (!s.palette.empty())
    chunk(out, "PLTE", s.palette);
  if (!s.transparency.empty())
    chunk(out, "tRNS", s.transparency);
  if (s.withIdat) {
    Bytes raw;
    for (const Bytes& row : s.rows) {
      // Each row starts with its filter type; 0 means unfiltered, so the row's bytes are the
      // samples themselves.
      raw.push_back(0);
      append(raw, row);
    }
    // compressBound gives the largest size the result can have. compress2 then replaces size with
    // the length really used, and the buffer is trimmed to it, so no spare bytes get into the
    // chunk.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    chunk(out, "IDAT", packed, !s.badIdatCrc);
  }
  if (s.withEnd)
    chunk(out, "IEND", {});
  return out;
}

// Fields that agree with each other. The height follows from the rows, but the width must be
// given, since packed samples do not reveal it: ten 1-bit pixels take two bytes, as sixteen would.
PngFields png(uint32_t w, std::vector<Bytes> rows, int colorType, int bitDepth = 8, Bytes palette = {}) {
  PngFields s;
  s.width = w;
  // Read before the rows are moved away on the next line.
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
  // Built apart because png() takes no transparency. Index 0 is fully transparent here, yet three
  // components with the plain palette colours are expected.
  PngFields paletteWithAlpha = png(2, {{1, 0}}, 3, 8, {9, 8, 7, 6, 5, 4});
  paletteWithAlpha.transparency = {0, 128};
  // Packed samples start at the high bits, and grey ones are stretched to 0..255: 0x1B is 00 01 10
  // 11, giving 0, 85, 170, 255. Sixteen-bit samples shrink to eight, so 0x1234 gives 0x12. Palette
  // indices are looked up unscaled: 0x10 at 4 bits is index 1, then 0.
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
  // One reader decodes all the cases in turn, so anything it carried over from one file would show
  // in the next.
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

TEST(PngReader, RefusesBrokenAndLyingFiles) {
  const PngFields good = png(2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 2);
  // Starts from a copy of the readable file's fields, so what change alters is what sets the case
  // apart from a file that decodes.
  auto with = [&](auto change) {
    PngFields s = good;
    change(s);
    return pngFile(s);
  };
  Bytes whole = pngFile(good);
  // Keeps the first bytes only. Keeping 20 leaves the signature, the header chunk's length and
  // type, and the width, but no height. Dropping the last 16 removes the 12-byte end chunk and the
  // 4-byte checksum of the image data.
  auto cut = [&](size_t keep) { return Bytes(whole.begin(), whole.begin() + long(keep)); };
  // The two huge sizes would need 3.6 billion bytes (30000 x 30000 x 4) and 192 million (8000 x
  // 8000 x 3).
  const std::vector<RefusedCase> cases = {
      {"empty", Bytes{}},
      {"JPEG start-of-image", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}},
      {"signature only", cut(8)},
      {"signature cut", cut(5)},
      {"header cut", cut(20)},
      {"cut inside the image data", cut(whole.size() - 16)},
      {"palette image cut inside the image data", [] {
         Bytes file = pngFile(png(3, {{2, 1, 0}, {0, 1, 2}}, 3, 8, {0, 0, 0, 10, 20, 30, 255, 0, 0}));
         file.resize(file.size() - 16);
         return file;
       }()},
      {"end chunk missing", with([](PngFields& s) { s.withEnd = false; })},
      {"no image data", with([](PngFields& s) { s.withIdat = false; })},
      {"image data checksum wrong", with([](PngFields& s) { s.badIdatCrc = true; })},
      {"too few rows", with([](PngFields& s) { s.height = 3; })},
      {"colour type 5", with([](PngFields& s) { s.colorType = 5; })},
      {"bit depth 3", with([](PngFields& s) { s.bitDepth = 3; })},
      {"palette without PLTE", with([](PngFields& s) { s.colorType = 3; })},
      {"width 0", with([](PngFields& s) { s.width = 0; })},
      // Sizes no file of this length could fill, refused before the rows are allocated.
      {"30000 x 30000 RGBA", with([](PngFields& s) { s.width = s.height = 30000; s.colorType = 6; })},
      {"8000 x 8000 RGB from 80 bytes", with([](PngFields& s) { s.width = s.height = 8000; })},
  };
  PngReader reader;
  expectRefused(reader, cases);
}

// ImageMagick's decoding of a file as binary PPM or PGM, top row first. The samples are taken
// as stored: a gAMA chunk does not change them (the reader applies no gamma either).
Netpbm magickDecode(const TempDir& temp, const std::string& path, bool grey) {
  std::string out = temp.file(grey ? "reference.pgm" : "reference.ppm");
  // Setting the colorspace relabels the pixels without converting them. The prefix before the
  // output path fixes the format, one channel for grey and three otherwise.
  EXPECT_EQ(runCommand("/usr/bin/convert " + shellQuote(path) + " -set colorspace sRGB -depth 8 " +
                       (grey ? "pgm:" : "ppm:") +
                       shellQuote(out)),
            0);
  Netpbm result;
  // A failure here does not stop the caller, which has to check the returned width and height
  // before using the samples.
  EXPECT_TRUE(readNetpbm(out, result));
  return result;
}

// The image's samples top row first, keeping channels 0..channels-1 of each pixel.
Bytes topDown(const TextureImage& image, int channels) {
  // The loop steps by whole pixels of the image but copies only channels bytes of each, so RGBA
  // with 3 loses its alpha. channels must not exceed the image's component count.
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
    // The swirl makes the picture vary in both directions, so flipped or mirrored rows differ.
    // Rows of 23 RGB pixels are 69 bytes, no multiple of 4, which would expose padding.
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
    // The loop below indexes both arrays with one counter, so the sizes must agree first.
    ASSERT_EQ(ours.size(), reference.samples.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(ours[i]) - int(reference.samples[i])));
    // Only the 16-bit picture is reduced to 8 bits, where rounding may differ by one; the others
    // must match exactly.
    EXPECT_LE(worst, std::string(c.name) == "rgb16.png" ? 1 : 0);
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
    // Recorded before the result is checked, so refused files get a line too and image may be null
    // here.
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
    // The two bytes read above follow from the fixed layout: signature 8, chunk length 4, type 4,
    // width and height 8, so bit depth is byte 24 and colour type byte 25.
    bool grey = colourType == 0 || colourType == 4;
    // Palette files count among those with three components, since their indices are replaced by
    // colours.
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
  // Reached only when no ASSERT above has ended the test, so the golden comparison always sees the
  // full list.
  expectGolden("png", lines);
}

}  // namespace

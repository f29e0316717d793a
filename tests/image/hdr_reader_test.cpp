/*
 * Checks the Radiance HDR reader on files built in memory and on files that oiiotool writes. The
 * helpers join header text, a resolution line and raw scanline bytes; the tests decode the result
 * and compare size, origin and float samples, or the reason given for a refusal. Expected samples
 * are worked out by hand for the hand-made bytes and taken from oiiotool's own decoding for its
 * files. Where orientation matters, images go through pictureOf first, which puts the top row
 * first whatever the origin.
 */
#include "cellgl/image/readers/hdr_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/image/float_reference.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A Radiance file: the header lines, a blank line, the resolution line and the scanline bytes.
Bytes hdrFile(const std::string& resolution, const Bytes& scanlines,
              const std::string& header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n") {
  // The header argument ends with its own newline, so the one added here makes the blank line that
  // closes the header. A header passed without that last newline would stay unclosed.
  Bytes out = text(header + "\n" + resolution + "\n");
  append(out, scanlines);
  return out;
}

// RGBE bytes of pixel value v in every channel of a scanline: (v, v + 1, v + 2) x 2^(e - 136).
Bytes flatPixels(std::vector<int> values, int exponent = 136) {
  // With the default exponent of 136 the factor is 1, so value 10 decodes to 10, 11, 12; with 137,
  // value 4 gives 8, 10, 12. Values must not exceed 253, since v + 2 has to fit in one byte.
  Bytes out;
  for (int v : values)
    out.insert(out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v + 1),
                           static_cast<unsigned char>(v + 2), static_cast<unsigned char>(exponent)});
  return out;
}

// The value the picture holds at each position, top row first, read back as channel 0.
std::vector<int> redByPosition(const TextureImage& image) {
  // pictureOf undoes the image's origin, so one expected list fits both origins. The cast to int
  // loses nothing for the whole numbers stored here.
  FloatPicture picture = pictureOf(image);
  std::vector<int> out;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      out.push_back(int(picture.at(x, y, 0)));
  return out;
}

TEST(HdrReader, PlacesScanlinesForEveryOrientation) {
  // Pixels 10, 20, ... 60 in file order; expected: the values at picture positions, top row first,
  // of a picture 3 wide and 2 tall.
  struct Case {
    const char* resolution;
    std::vector<int> picture;
  };
  // The first axis named is the slow one. For "-X 3 +Y 2" the file fills columns from the right,
  // each bottom up: 10 lands bottom right, 20 above it, 30 and 40 in the middle, 50 and 60 on the
  // left, so the top row reads 60, 40, 20.
  const Case cases[] = {
      {"-Y 2 +X 3", {10, 20, 30, 40, 50, 60}},  // top to bottom, left to right
      {"-Y 2 -X 3", {30, 20, 10, 60, 50, 40}},
      {"+Y 2 +X 3", {40, 50, 60, 10, 20, 30}},
      {"+Y 2 -X 3", {60, 50, 40, 30, 20, 10}},
      {"+X 3 -Y 2", {10, 30, 50, 20, 40, 60}},  // columns, left to right, each top down
      {"+X 3 +Y 2", {20, 40, 60, 10, 30, 50}},
      {"-X 3 -Y 2", {50, 30, 10, 60, 40, 20}},
      {"-X 3 +Y 2", {60, 40, 20, 50, 30, 10}},
  };
  HdrReader reader;
  for (const Case& c : cases) {
    // The requested origin may change only how rows are stored, not the picture, so both are held
    // to the same list.
    for (Origin origin : {Origin::bottomLeft, Origin::topLeft}) {
      SCOPED_TRACE(std::string(c.resolution) + (origin == Origin::topLeft ? ", top row first" : ""));
      auto file = memoryFile(hdrFile(c.resolution, flatPixels({10, 20, 30, 40, 50, 60})));
      std::unique_ptr<TextureImage> image(reader.load(file.get(), origin));
      ASSERT_NE(image, nullptr) << lastErrorMessage();
      EXPECT_EQ(image->getWidth(), 3);
      EXPECT_EQ(image->getHeight(), 2);
      EXPECT_EQ(image->getNumComponents(), 3);
      EXPECT_EQ(image->getSampleType(), SampleType::f32);
      EXPECT_EQ(image->getOrigin(), origin);
      EXPECT_EQ(redByPosition(*image), c.picture);
    }
  }
}

TEST(HdrReader, DecodesFlatOldAndNewRunLengthScanlines) {
  // A row of 8 pixels, so that run-length by channel applies.
  Bytes byChannel = {2, 2, 0, 8};
  // The four bytes above open the scanline: 2, 2, then the row length 0x0008, high byte first. The
  // channels follow one after another, not pixel by pixel. A count above 128 is a run of count -
  // 128, so 133 repeats one byte 5 times, and 3 announces 3 literals; 5 + 3 fills the row of 8.
  for (int c = 0; c < 4; ++c) {
    // Channel c: a run of 5 copies of 10 + c, then 3 literal bytes.
    byChannel.insert(byChannel.end(), {128 + 5, static_cast<unsigned char>(10 + c), 3});
    byChannel.insert(byChannel.end(), {static_cast<unsigned char>(20 + c), static_cast<unsigned char>(30 + c),
                                       static_cast<unsigned char>(40 + c)});
  }
  // The exponent bytes are 13, 23, 33, 43: 2^(e - 136) each.
  auto value = [](int mantissa, int exponent) { return float(std::ldexp(double(mantissa), exponent - 136)); };
  std::vector<float> expected;
  // Pixels 0 to 4 come from the run, so base is 10; pixels 5, 6 and 7 are the literals with bases
  // 20, 30 and 40. Pixel 6 is thus (30, 31, 32) with exponent byte 33.
  for (int x = 0; x < 8; ++x) {
    int base = x < 5 ? 10 : 20 + 10 * (x - 5);
    for (int c = 0; c < 3; ++c)
      expected.push_back(value(base + c, base + 3));
  }
  // Old-style: a pixel, a run of 2 more of it, then another pixel.
  Bytes old = flatPixels({7}, 140);
  // Mantissas 1, 1, 1 mark a repeat of the previous pixel and the fourth byte is the count. One
  // pixel, 2 repeats and one more pixel make the row of 4.
  old.insert(old.end(), {1, 1, 1, 2});
  append(old, flatPixels({9}, 130));
  std::vector<float> oldExpected;
  for (int x = 0; x < 4; ++x) {
    int m = x < 3 ? 7 : 9, e = x < 3 ? 140 : 130;
    for (int c = 0; c < 3; ++c)
      oldExpected.push_back(value(m + c, e));
  }
  // The mantissas are 200 to 202, so a reader that scaled them instead of testing the exponent for
  // 0 would not give exact zeros.
  Bytes zeroExponent = flatPixels({200}, 0);
  struct Case {
    const char* name;
    Bytes file;
    std::vector<float> samples;
  };
  const Case cases[] = {
      {"run-length by channel", hdrFile("-Y 1 +X 8", byChannel), expected},
      {"old-style runs", hdrFile("-Y 1 +X 4", old), oldExpected},
      {"exponent 0 is black", hdrFile("-Y 1 +X 1", zeroExponent), {0, 0, 0}},
      {"RGBE signature, no FORMAT line, CR LF", hdrFile("-Y 1 +X 1", flatPixels({4}, 137), "#?RGBE\r\nGAMMA=1\r\n"),
       {8, 10, 12}},
  };
  HdrReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode(reader, c.file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    const float* samples = reinterpret_cast<const float*>(image->getData());
    // Exact comparison works because an 8-bit mantissa times a power of two in this range fits a
    // float without rounding. These images are one row high, so the origin does not matter.
    EXPECT_EQ(std::vector<float>(samples, samples + c.samples.size()), c.samples);
  }
}

TEST(HdrReader, RefusesBrokenFilesWithTheirReasons) {
  // Against a row of 8, count 137 is a run of 9, count 9 is 9 literals, and the length field 9
  // disagrees with the width. The old-style data has one pixel and 4 repeats for a row of 3, or a
  // repeat with nothing before it.
  Bytes runPastRow = {2, 2, 0, 8, 128 + 9, 1};
  Bytes literalPastRow = {2, 2, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes wrongLength = {2, 2, 0, 9};
  Bytes oldRunPastRow = flatPixels({1});
  oldRunPastRow.insert(oldRunPastRow.end(), {1, 1, 1, 4});
  Bytes oldRunFirst = {1, 1, 1, 4};
  Bytes zeroCount = {2, 2, 0, 8, 0};
  // Cases with no scanline bytes must be refused on the header or size alone. In the 40000-wide
  // case the scanline's length field reads 0x7FFF, which is 32767 and so does not match the row.
  const std::vector<ReasonCase> cases = {
      {"no signature", text("#?PICTURE\n\n-Y 1 +X 1\n") , Error::corrupt, "signature"},
      {"XYZE", hdrFile("-Y 1 +X 1", flatPixels({1}), "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n"), Error::unsupported,
       "xyze"},
      {"header without its end", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), Error::corrupt, "header"},
      {"no resolution line", hdrFile("Y 1 X 1", {}), Error::corrupt, "resolution"},
      {"one axis twice", hdrFile("-Y 1 +Y 1", {}), Error::corrupt, "resolution"},
      {"zero width", hdrFile("-Y 1 +X 0", {}), Error::corrupt, "0 pixels"},
      {"scanline cut short", hdrFile("-Y 2 +X 1", flatPixels({1})), Error::corrupt, "cut short"},
      {"run past the row", hdrFile("-Y 1 +X 8", runPastRow), Error::corrupt, "past the end of the row"},
      {"literal past the row", hdrFile("-Y 1 +X 8", literalPastRow), Error::corrupt, "past the end of the row"},
      {"packet count 0", hdrFile("-Y 1 +X 8", zeroCount), Error::corrupt, "past the end of the row"},
      {"run-length scanline of another length", hdrFile("-Y 1 +X 8", wrongLength), Error::corrupt, "row of 8"},
      {"RLE width beyond 32767", hdrFile("-Y 1 +X 40000", {2, 2, 0x7F, 0xFF}), Error::corrupt, "row of 40000"},
      {"old-style run past the row", hdrFile("-Y 1 +X 3", oldRunPastRow), Error::corrupt, "past the end of the row"},
      {"old-style run with no pixel before", hdrFile("-Y 1 +X 3", oldRunFirst), Error::corrupt, "no pixel before"},
      {"beyond the limit", hdrFile("-Y 32767 +X 32767", {}), Error::overLimit, "beyond"},
  };
  HdrReader reader;
  expectReasons(reader, "HDR", cases);
}

TEST(HdrReader, HostileFilesStayWithinBounds) {
  Bytes runs;
  // A row of 32767 pixels whose first channel runs past it, after a full first scanline.
  Bytes row = {2, 2, 0x7F, 0xFF};
  // A run holds at most 127 pixels, so a channel takes 258 full runs (32766 pixels) and a last run
  // of 1.
  for (int c = 0; c < 4; ++c) {
    for (int left = 32767; left > 0; left -= 127)
      row.insert(row.end(), {static_cast<unsigned char>(128 + std::min(left, 127)), 100});
  }
  append(runs, row);
  runs.insert(runs.end(), {2, 2, 0x7F, 0xFF});
  // 300 runs of 127 come to 38100 pixels; the 259th is the one that crosses 32767.
  for (int i = 0; i < 300; ++i)
    runs.insert(runs.end(), {255, 7});
  HdrReader reader;
  expectBounded(reader, "32767 x 32767 with no data", hdrFile("-Y 32767 +X 32767", {}), false, Error::overLimit);
  expectBounded(reader, "RLE runs past the row", hdrFile("-Y 600 +X 32767", runs), false, Error::corrupt);
  expectBounded(reader, "600 rows declared, one given", hdrFile("-Y 600 +X 32767", row), false, Error::corrupt);
}

TEST(HdrReader, FilesWrittenByOiiotoolMatchItsDecoding) {
  TempDir temp;
  // Values over several decades, and zeros.
  auto make = [](int w, int h) {
    // Exponents reach from about -6 to almost 10 in the larger picture. Zeros fall on single
    // channels too, next to bright ones that share their exponent.
    return makePicture(w, h, 3, [](int x, int y, int c) {
      return (x + y + c) % 9 == 0 ? 0.0 : std::pow(10.0, (x - 2 * y + c) / 7.0);
    });
  };
  struct Case {
    const char* name;
    int width, height;
  };
  // oiiotool writes run-length scanlines from 8 pixels to 32767 and flat ones otherwise.
  const Case cases[] = {{"run-length", 67, 23}, {"flat, narrow", 5, 9}};
  HdrReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloatPicture source = make(c.width, c.height);
    std::string pfm = writePfm(temp, "source.pfm", source);
    std::string hdr = temp.file("picture.hdr");
    ASSERT_EQ(runCommand("oiiotool " + shellQuote(pfm) + " -o " + shellQuote(hdr)), 0);
    FloatPicture reference = oiioDecode(temp, hdr);
    auto image = decode(reader, readWholeFile(hdr));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    FloatPicture decoded = pictureOf(*image);
    // The first check compares two decodings of the same bytes; the second would also catch an
    // error common to both decoders, such as a flipped picture. The largest channel's mantissa is
    // normally 128 to 255, so one step is at most 1/128 of it, within the 1% allowed.
    expectNear(decoded, reference, rgbePrecision);
    expectNear(decoded, source, rgbePrecision);
  }
}

}  // namespace

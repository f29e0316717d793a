#include "cellgl/image/readers/jpeg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/image/conformance_golden.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// A binary PPM of width x height whose pixel (x, y), y from the top, is colour(x, y).
template <typename Colour>
Bytes ppm(int width, int height, Colour colour) {
  std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      append(out, colour(x, y));
  }
  return out;
}

Bytes gradient(int x, int y) {
  return {static_cast<unsigned char>(x * 13 + y), static_cast<unsigned char>(255 - y * 9),
          static_cast<unsigned char>((x * y) & 0xFF)};
}

class JpegFiles : public ::testing::Test {
 protected:
  // The picture made into a JPEG by cjpeg with the given options.
  Bytes cjpeg(const Bytes& picture, const std::string& options) {
    std::string in = temp.write("in.ppm", picture), out = temp.file("out.jpg");
    EXPECT_EQ(runCommand("cjpeg " + options + " -outfile " + shellQuote(out) + " " + shellQuote(in)), 0);
    return readWholeFile(out);
  }

  // djpeg's decoding of a JPEG, top row first.
  Netpbm djpeg(const Bytes& jpeg) {
    std::string in = temp.write("ref.jpg", jpeg), out = temp.file("ref.pnm");
    EXPECT_EQ(runCommand("djpeg -pnm -outfile " + shellQuote(out) + " " + shellQuote(in) + " 2>/dev/null"), 0);
    Netpbm result;
    EXPECT_TRUE(readNetpbm(out, result));
    return result;
  }

  TempDir temp;
  JpegReader reader;
};

// The reference samples as the reader's 3-component image: bottom row first, grey tripled.
Bytes asImage(const Netpbm& reference) {
  Bytes out;
  for (int y = reference.height - 1; y >= 0; --y) {
    for (int x = 0; x < reference.width; ++x) {
      size_t at = (size_t(y) * reference.width + x) * reference.channels;
      for (int c = 0; c < 3; ++c)
        out.push_back(reference.samples[at + (reference.channels == 3 ? c : 0)]);
    }
  }
  return out;
}

TEST_F(JpegFiles, DecodesLikeDjpegBottomRowFirst) {
  struct Case {
    const char* name;
    int width;
    int height;
    const char* options;
  };
  const Case cases[] = {
      {"baseline 4:2:0", 19, 13, "-quality 75"},
      {"baseline 4:4:4", 8, 2, "-quality 95 -sample 1x1"},
      {"progressive", 33, 17, "-progressive"},
      {"optimized Huffman tables", 16, 16, "-optimize"},
      {"restart markers every row", 40, 24, "-restart 1"},
      {"arithmetic coding", 21, 9, "-arithmetic"},
      {"greyscale", 15, 6, "-grayscale"},
      {"one pixel", 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes jpeg = cjpeg(ppm(c.width, c.height, gradient), c.options);
    auto image = decode(reader, jpeg);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), c.width);
    EXPECT_EQ(image->getHeight(), c.height);
    EXPECT_EQ(image->getNumComponents(), 3);
    EXPECT_EQ(image->getFormat(), pixel::rgb);
    EXPECT_EQ(pixels(*image), asImage(djpeg(jpeg)));
  }
}

TEST_F(JpegFiles, TopScanlineBecomesTheLastRow) {
  // Two flat rows: the top one R 200, G 100, B 50, the bottom one R 20, G 40, B 220.
  auto twoRows = [](int, int y) {
    return y == 0 ? Bytes{200, 100, 50} : Bytes{20, 40, 220};
  };
  auto image = decode(reader, cjpeg(ppm(8, 2, twoRows), "-quality 100 -sample 1x1"));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->getHeight(), 2);
  const unsigned char* lastRow = image->getData() + 8 * 3;
  const unsigned char* firstRow = image->getData();
  const int expectedTop[3] = {200, 100, 50}, expectedBottom[3] = {20, 40, 220};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(lastRow[c], expectedTop[c], 2);
    EXPECT_NEAR(firstRow[c], expectedBottom[c], 2);
  }
}

TEST_F(JpegFiles, GreyscaleFillsAllThreeChannels) {
  auto image = decode(reader, cjpeg(ppm(9, 7, gradient), "-grayscale"));
  ASSERT_NE(image, nullptr);
  Bytes data = pixels(*image);
  bool varied = false;
  for (size_t i = 0; i < data.size(); i += 3) {
    ASSERT_EQ(data[i], data[i + 1]);
    ASSERT_EQ(data[i], data[i + 2]);
    varied = varied || data[i] != data[0];
  }
  EXPECT_TRUE(varied);
}

// decodeJpeg gives the reader's RGB, or the same RGB with opaque alpha, for colour, grey and
// progressive files; other component counts are refused.
TEST_F(JpegFiles, DecodesToRgbOrRgbaAsAsked) {
  const char* options[] = {"-quality 80", "-grayscale", "-progressive"};
  for (const char* o : options) {
    SCOPED_TRACE(o);
    Bytes jpeg = cjpeg(ppm(13, 7, gradient), o);
    auto stored = decode(reader, jpeg);
    ASSERT_NE(stored, nullptr);
    auto file = memoryFile(jpeg);
    std::unique_ptr<TextureImage> rgb(decodeJpeg(file.get(), 3));
    file = memoryFile(jpeg);
    std::unique_ptr<TextureImage> rgba(decodeJpeg(file.get(), 4));
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(pixels(*rgb), pixels(*stored));
    ASSERT_EQ(rgba->getNumComponents(), 4);
    EXPECT_EQ(rgba->getFormat(), pixel::rgba);
    Bytes expected;
    Bytes three = pixels(*stored);
    for (size_t i = 0; i < three.size(); i += 3)
      expected.insert(expected.end(), {three[i], three[i + 1], three[i + 2], 255});
    EXPECT_EQ(pixels(*rgba), expected);
  }
  Bytes jpeg = cjpeg(ppm(4, 4, gradient), "");
  for (int components : {1, 2, 5, -1}) {
    auto file = memoryFile(jpeg);
    EXPECT_EQ(decodeJpeg(file.get(), components), nullptr) << components;
    EXPECT_EQ(lastError(), Error::unsupported);
  }
}

// Offset of the byte after the first SOF0/SOF2 marker's length field.
size_t frameHeader(const Bytes& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
      return i + 4;
  }
  return 0;
}

Bytes withSize(Bytes jpeg, unsigned width, unsigned height) {
  size_t at = frameHeader(jpeg);
  jpeg[at + 1] = static_cast<unsigned char>(height >> 8);
  jpeg[at + 2] = static_cast<unsigned char>(height);
  jpeg[at + 3] = static_cast<unsigned char>(width >> 8);
  jpeg[at + 4] = static_cast<unsigned char>(width);
  return jpeg;
}

// Offset of the first SOS marker.
size_t scanHeader(const Bytes& jpeg) {
  for (size_t i = 2; i + 4 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
      return i;
  }
  return 0;
}

// Offset of the first byte of entropy-coded data (after the SOS header).
size_t scanData(const Bytes& jpeg) {
  size_t at = scanHeader(jpeg);
  return at == 0 ? 0 : at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
}

TEST_F(JpegFiles, RefusesBrokenLyingAndUnsupportedFilesWithTheirReasons) {
  Bytes good = cjpeg(ppm(16, 16, gradient), "");
  ASSERT_GT(frameHeader(good), 0u);
  ASSERT_GT(scanData(good), 0u);
  std::string pngPath = temp.file("picture.png"), cmykPath = temp.file("cmyk.jpg");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 8x8 gradient:red-blue " + shellQuote(pngPath)), 0);
  ASSERT_EQ(runCommand("/usr/bin/convert -size 8x8 gradient:red-blue -colorspace CMYK " + shellQuote(cmykPath)), 0);
  const Error corrupt = Error::corrupt, unsupported = Error::unsupported, overLimit = Error::overLimit;
  Bytes twelveBit = good;
  twelveBit[frameHeader(good)] = 12;
  const std::vector<ReasonCase> cases = {
      {"empty", Bytes{}, corrupt, "Not a JPEG"},
      {"start-of-image only", Bytes{0xFF, 0xD8}, corrupt, "no image"},
      // The library skips the marker's 65533 bytes of data: the skip stops at the end.
      {"APP1 longer than the file", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0}, corrupt,
       "no image"},
      {"APP1 longer than the rest of a good file",
       concat({{0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00}, Bytes(good.begin() + 2, good.end())}),
       corrupt, "no image"},
      {"cut inside the headers", Bytes(good.begin(), good.begin() + long(frameHeader(good)) + 3), corrupt, "JPEG"},
      {"cut before the scan header", Bytes(good.begin(), good.begin() + long(scanHeader(good))), corrupt, "JPEG"},
      {"PNG data", readWholeFile(pngPath), corrupt, "Not a JPEG"},
      {"CMYK", readWholeFile(cmykPath), unsupported, "CMYK"},
      {"12-bit samples", twelveBit, unsupported, "precision 12"},
      {"width 0", withSize(good, 0, 16), corrupt, "Empty"},
      {"height 0", withSize(good, 16, 0), corrupt, "Empty"},
      // Over the limit, or far more pixels than this file could describe: refused before
      // anything is allocated.
      {"65500 x 65500", withSize(good, 65500, 65500), overLimit, "65500 x 65500"},
      {"12000 x 12000", withSize(good, 12000, 12000), overLimit, "limit"},
      {"8000 x 8000 from a few hundred bytes", withSize(good, 8000, 8000), corrupt, "8000 x 8000"},
  };
  expectReasons(reader, "JPEG", cases);
}

TEST_F(JpegFiles, StreamCutInsideTheScanEndsCleanly) {
  const int width = 32, height = 64;
  Bytes full = cjpeg(ppm(width, height, gradient), "-sample 1x1");
  auto whole = decode(reader, full);
  ASSERT_NE(whole, nullptr);
  size_t start = scanData(full);
  for (size_t keep : {start + 1, start + (full.size() - start) / 2, full.size() - 2}) {
    SCOPED_TRACE(keep);
    Bytes cut(full.begin(), full.begin() + long(keep));
    auto image = decode(reader, cut);
    // The library ends the scan at the end-of-image marker the source supplies: a full-size
    // image whose top rows decoded before the cut are those of the whole file.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), width);
    EXPECT_EQ(image->getHeight(), height);
    if (keep == full.size() - 2) {
      EXPECT_EQ(pixels(*image), pixels(*whole)) << "only the end-of-image marker was cut";
    } else if (keep > start + 100) {
      size_t row = size_t(width) * 3;
      Bytes top(image->getData() + row * (height - 8), image->getData() + row * height);
      Bytes wholeTop(whole->getData() + row * (height - 8), whole->getData() + row * height);
      EXPECT_EQ(top, wholeTop);
    }
  }
}

TEST_F(JpegFiles, FatalErrorAfterTheRowsGivesNull) {
  // The scan stops at a Huffman table marker with an invalid table index, which the library
  // reads after the last row: a fatal error once the image and, for greyscale, the scratch row
  // exist. Both are released on the way back (LeakSanitizer watches in the sanitizer build).
  for (const char* options : {"-grayscale", "-sample 1x1"}) {
    SCOPED_TRACE(options);
    Bytes good = cjpeg(ppm(24, 16, gradient), options);
    ASSERT_NE(decode(reader, good), nullptr);
    Bytes bad(good.begin(), good.end() - 2);
    Bytes table = {0xFF, 0xC4, 0x00, 0x13, 0x1F};
    table.resize(table.size() + 16, 0);
    append(bad, table);
    append(bad, {0xFF, 0xD9});
    EXPECT_EQ(decode(reader, bad), nullptr);
  }
}

// Offset of the last SOS marker.
size_t lastScanHeader(const Bytes& jpeg) {
  size_t last = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
      last = i;
  }
  return last;
}

TEST_F(JpegFiles, ScansBeyondAnyEncodersCountAreRefused) {
  // Each further copy of the last scan is one more pass over the whole image.
  Bytes progressive = cjpeg(ppm(64, 64, gradient), "-progressive");
  size_t last = lastScanHeader(progressive);
  ASSERT_GT(last, 0u);
  Bytes scan(progressive.begin() + long(last), progressive.end() - 2);
  for (int copies : {50, 150}) {
    SCOPED_TRACE(copies);
    Bytes many(progressive.begin(), progressive.end() - 2);
    for (int i = 0; i < copies; ++i)
      append(many, scan);
    append(many, {0xFF, 0xD9});
    auto image = decode(reader, many);
    if (copies == 50)
      EXPECT_NE(image, nullptr) << "repeated scans are harmless in small numbers";
    else
      EXPECT_EQ(image, nullptr);
  }
  EXPECT_EQ(lastError(), Error::corrupt);
  EXPECT_NE(std::string(lastErrorMessage()).find("scans"), std::string::npos) << lastErrorMessage();
}

void marker(Bytes& out, int code, const Bytes& body) {
  out.push_back(0xFF);
  out.push_back(static_cast<unsigned char>(code));
  out.push_back(static_cast<unsigned char>((body.size() + 2) >> 8));
  out.push_back(static_cast<unsigned char>(body.size() + 2));
  append(out, body);
}

// A progressive 3-component file of width x height made by hand: one DC scan and AC scans of
// one coefficient each (scans in all), every scan scanBytes of zero bits. The Huffman tables
// give the one-bit code 0 to difference 0 and to end of band, so each bit is one whole block,
// and data that ends early (the next marker, the end of the file) leaves the rest zero.
Bytes progressiveFile(unsigned width, unsigned height, int scans, size_t scanBytes) {
  Bytes out = {0xFF, 0xD8};
  Bytes quant = {0x00};
  quant.resize(65, 1);
  marker(out, 0xDB, quant);
  Bytes frame = {8, static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height),
                 static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width), 3};
  for (unsigned char c = 1; c <= 3; ++c)
    append(frame, {c, 0x11, 0});
  marker(out, 0xC2, frame);
  Bytes tables;
  for (unsigned char tableClass : {0x00, 0x10}) {
    tables.push_back(tableClass);
    Bytes counts(16, 0);
    counts[0] = 1;
    append(tables, counts);
    tables.push_back(0);
  }
  marker(out, 0xC4, tables);
  for (int scan = 0; scan < scans; ++scan) {
    if (scan == 0) {
      marker(out, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0});
    } else {
      auto component = static_cast<unsigned char>((scan - 1) % 3 + 1);
      auto coefficient = static_cast<unsigned char>((scan - 1) / 3 + 1);
      marker(out, 0xDA, {1, component, 0x00, coefficient, coefficient, 0});
    }
    out.resize(out.size() + scanBytes, 0);
  }
  return out;
}

// An 88 KB cut progressive file declaring 16384 x 21845 pixels in 99 scans: every scan passes
// over the whole image, and the coefficients of all of it are kept between scans. It used to
// take 3.1 GB and 13 s; the limit refuses it before libjpeg allocates the image's buffers.
TEST_F(JpegFiles, CutProgressiveGiantIsBounded) {
  Bytes file = progressiveFile(16384, 21845, 99, 890);
  expectBounded(reader, "progressive 16384 x 21845, 99 scans", file, false, Error::overLimit);
  // With room for the 1 GB image but not the 2 GB of coefficients beside it, the coefficient
  // buffer is what refuses it.
  LoadLimits roomForImage;
  roomForImage.maxImageBytes = int64_t(1100) << 20;
  setLoadLimits(roomForImage);
  EXPECT_EQ(decode(reader, file), nullptr);
  setLoadLimits(LoadLimits());
  EXPECT_EQ(lastError(), Error::overLimit);
  EXPECT_NE(std::string(lastErrorMessage()).find("coefficient"), std::string::npos) << lastErrorMessage();
  // The same build of file at a small size decodes: the bound is the limit, not the structure.
  auto small = decode(reader, progressiveFile(64, 48, 99, 100));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->getWidth(), 64);
}

// 8000 x 8000 pixels (192 MB) from a stretched baseline file, in a process that cannot find the
// memory.
TEST_F(JpegFiles, ImageThatCannotBeAllocatedIsOutOfMemory) {
  Bytes file = withSize(cjpeg(ppm(16, 16, gradient), ""), 8000, 8000);
  file.insert(file.begin() + 2, {0xFF, 0xFE, 0xFF, 0xFF});
  file.insert(file.begin() + 6, 65533, 0);
  expectOutOfMemory(reader, file);
}

// A sequential file whose components lie in separate scans keeps the coefficients of the whole
// image between them, as a progressive one does: both count against the limit beside the image.
TEST_F(JpegFiles, CoefficientsOfSeveralScansCountAgainstTheLimit) {
  std::string script = temp.write("scans.txt", std::string("0;\n1;\n2;\n"));
  Bytes picture = ppm(512, 512, gradient);
  struct Case {
    const char* name;
    Bytes file;
    bool severalScans;
  };
  const Case cases[] = {
      {"baseline, one scan", cjpeg(picture, "-sample 1x1"), false},
      {"sequential, a scan per component", cjpeg(picture, "-sample 1x1 -scans " + shellQuote(script)), true},
      {"progressive", cjpeg(picture, "-sample 1x1 -progressive"), true},
  };
  // The image takes 768 KiB, the coefficients of three full-size components 1.5 MiB.
  LoadLimits tight;
  tight.maxImageBytes = int64_t(1) << 20;
  LoadLimits roomy;
  roomy.maxImageBytes = int64_t(3) << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setLoadLimits(tight);
    auto refused = decode(reader, c.file);
    setLoadLimits(roomy);
    auto loaded = decode(reader, c.file);
    setLoadLimits(LoadLimits());
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(refused == nullptr, c.severalScans);
    if (c.severalScans) {
      EXPECT_EQ(lastError(), Error::overLimit);
      EXPECT_NE(std::string(lastErrorMessage()).find("coefficients"), std::string::npos) << lastErrorMessage();
    }
  }
}

TEST_F(JpegFiles, ConformanceFiles) {
  std::string folder = conformanceDir() + "/jpeg";
  if (!isDirectory(folder))
    GTEST_SKIP() << "conformance folder " << folder << " not found";
  std::vector<std::string> lines;
  for (const std::string& name : filesIn(folder, ".jpg")) {
    SCOPED_TRACE(name);
    auto image = decode(reader, readWholeFile(folder + "/" + name));
    lines.push_back(goldenLine(name, image.get()));
    if (name == "monkey12.jpg") {
      EXPECT_EQ(image, nullptr) << "12-bit samples are refused";
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixels(*image), asImage(djpeg(readWholeFile(folder + "/" + name))));
    if (name != "testorig.jpg")
      continue;
    // testorig.ppm is the picture testorig.jpg was made from: the decoded samples stay within
    // the loss of its quality setting.
    Netpbm original;
    ASSERT_TRUE(readNetpbm(folder + "/testorig.ppm", original));
    Bytes expected = asImage(original), ours = pixels(*image);
    ASSERT_EQ(ours.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(ours[i]) - int(expected[i])));
    EXPECT_LE(worst, 3);
  }
  expectGolden("jpeg", lines);
}

}  // namespace

// decodeImage keeping or dropping the depth of HDR, OpenEXR and deep DDS files, and
// loadTextureImage always giving 8 bits: against oiiotool's decoding and Python-free arithmetic
// on the values the files hold (v x 255 / 65535 rounded; floats clamped to 0..1, x 255, rounded).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/image/decode.h"
#include "cellgl/image/image_readers.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/float_reference.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using Image = std::unique_ptr<TextureImage>;

// Adding 0.5 before the cast rounds to the nearest: 0.5 gives 127.5 + 0.5 = 128, while -0.2 clamps
// to 0 and 2.07 to 255. A NaN passes both comparisons unchanged and has no defined cast, so
// callers must give numbers.
uint8_t eightBits(float v) {
  return uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f);
}

// The picture's samples as 8 bits, top row first.
Bytes eightBitsOf(const FloatPicture& picture) {
  Bytes out;
  for (float v : picture.samples)
    out.push_back(eightBits(v));
  return out;
}

// The image's 8-bit samples, top row first.
Bytes topDownBytes(const TextureImage& image) {
  // The type is checked first because a narrowing copy follows: 16-bit samples reach 65535, which
  // no byte holds. A wrong type is reported without ending the caller's test.
  EXPECT_EQ(image.getSampleType(), SampleType::u8);
  FloatPicture picture = pictureOf(image);
  return Bytes(picture.samples.begin(), picture.samples.end());
}

// The fixed origin makes the row order of the result known, so a test can assert it; only the
// depth varies between calls.
DecodeOptions keeping(bool keepDepth) {
  DecodeOptions options;
  options.keepDepth = keepDepth;
  options.origin = Origin::topLeft;
  return options;
}

TEST(DeepDecode, FloatFilesKeepTheirDepthOrBecomeBytes) {
  TempDir temp;
  // Samples run from -0.2 at the first to 1.3 + 0.35 + 0.62 - 0.2 = 2.07 at the last, so both ends
  // of the clamp to 0..1 come into play.
  FloatPicture source =
      makePicture(11, 6, 3, [](int x, int y, int c) { return (x * 0.13 + y * 0.07 + c * 0.31) - 0.2; });
  std::string pfm = writePfm(temp, "source.pfm", source);
  struct Case {
    const char* name;
    const char* options;  // oiiotool's, before the output
    SampleType type;
  };
  // Tiles of 4 x 4 do not divide 11 x 6, which leaves tiles 3 wide at the right and 2 high at the
  // bottom.
  const Case cases[] = {
      {"picture.hdr", "", SampleType::f32},
      {"half.exr", "-d half --compression zip", SampleType::f16},
      {"float.exr", "-d float --compression piz --tile 4 4", SampleType::f32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = temp.file(c.name);
    ASSERT_EQ(runCommand("oiiotool " + shellQuote(pfm) + " " + c.options + " -o " + shellQuote(path)), 0);
    // The reference is read back from the encoded file, not taken from source, since half floats
    // and the shared exponent of an HDR file already round the samples on writing.
    FloatPicture reference = oiioDecode(temp, path);
    Bytes bytes = readWholeFile(path);

    Image deep(decodeImage(path.c_str(), keeping(true)));
    ASSERT_NE(deep, nullptr) << lastErrorMessage();
    EXPECT_EQ(deep->getSampleType(), c.type);
    EXPECT_EQ(deep->getOrigin(), Origin::topLeft);
    expectNear(pictureOf(*deep), reference, printPrecision);

    // From memory the format comes from the content.
    Image byContent(decodeImage(bytes.data(), int(bytes.size()), keeping(true)));
    ASSERT_NE(byContent, nullptr) << lastErrorMessage();
    EXPECT_EQ(byContent->getSampleType(), c.type);

    Image shallow(decodeImage(path.c_str(), keeping(false)));
    ASSERT_NE(shallow, nullptr) << lastErrorMessage();
    EXPECT_EQ(topDownBytes(*shallow), eightBitsOf(reference));

    // This overload is given the format as a name without the dot: rfind finds the dot and + 1
    // steps over it, so half.exr gives exr.
    const std::string extension = std::string(c.name).substr(std::string(c.name).rfind('.') + 1);
    Image loaded(loadTextureImage(bytes.data(), int(bytes.size()), extension.c_str()));
    ASSERT_NE(loaded, nullptr) << lastErrorMessage();
    EXPECT_EQ(topDownBytes(*loaded), eightBitsOf(reference));
    Image byName(loadTextureImage(path.c_str()));
    ASSERT_NE(byName, nullptr) << lastErrorMessage();
    EXPECT_EQ(byName->getSampleType(), SampleType::u8);
  }
}

// A 16-bit PNG: decodeImage keeps ImageMagick's 16-bit samples; without the depth, and through
// loadTextureImage, they are v x 255 / 65535 rounded.
TEST(DeepDecode, SixteenBitPngKeepsOrRoundsItsSamples) {
  TempDir temp;
  std::string png = temp.file("p.png"), raw = temp.file("p.raw");
  // The seed makes the noise repeatable, and PNG64 forces 16-bit RGBA although the alpha is one
  // constant value.
  ASSERT_EQ(runCommand("/usr/bin/convert -size 17x9 xc: -seed 3 +noise Random -alpha set -channel A -evaluate set "
                       "61% +channel PNG64:" + png), 0);
  // MSB puts the high byte of each sample first, the order in which the loop below joins the
  // pairs.
  ASSERT_EQ(runCommand("/usr/bin/convert " + png + " -depth 16 -endian MSB rgba:" + raw), 0);
  Bytes reference = readWholeFile(raw), rounded;
  std::vector<float> wide;
  for (size_t i = 0; i + 1 < reference.size(); i += 2) {
    unsigned v = unsigned(reference[i]) << 8 | reference[i + 1];
    wide.push_back(float(v));
    // Adding 32767, half the divisor, rounds to the nearest in integers: 128 gives 65407 / 65535 =
    // 0 and 129 gives 65662 / 65535 = 1. The largest product, 65535 x 255, fits in 32 bits.
    rounded.push_back(uint8_t((v * 255 + 32767) / 65535));
  }
  Image deep(decodeImage(png.c_str(), keeping(true)));
  ASSERT_NE(deep, nullptr) << lastErrorMessage();
  EXPECT_EQ(deep->getSampleType(), SampleType::u16);
  EXPECT_EQ(pictureOf(*deep).samples, wide);
  Image shallow(decodeImage(png.c_str(), keeping(false)));
  ASSERT_NE(shallow, nullptr) << lastErrorMessage();
  EXPECT_EQ(topDownBytes(*shallow), rounded);
  Image loaded(loadTextureImage(png.c_str()));
  ASSERT_NE(loaded, nullptr) << lastErrorMessage();
  EXPECT_EQ(topDownBytes(*loaded), rounded);
}

TEST(DeepDecode, DdsSamplesBecomeBytesByTheirRule) {
  struct Case {
    const char* name;
    DdsFields file;
    Bytes expected;  // as 8 bits, top row first
    int components;
  };
  Bytes words;
  // 10:10:10:2: 1023, 512, 0, alpha 1 of 3; then 0, 1, 1022, alpha 3.
  put32(words, 1023u | (512u << 10) | (1u << 30));
  // Red has the lowest ten bits and stays 0 here. Green 1 of 1023 becomes 0.25, rounded to 0, and
  // blue 1022 becomes 254.75, rounded to 255.
  put32(words, 1u << 10 | (1022u << 20) | (3u << 30));
  Bytes shared;
  // 9:9:9:5 at exponent 16: 256, 128 and 511 of 512 are 1.0, 0.5 and 1.996 (clamped to 1).
  put32(shared, 256u | (128u << 9) | (511u << 18) | (16u << 27));
  put32(shared, 0u | (16u << 27));
  Bytes floats;
  for (uint32_t bits : {0x7FC00000u, 0xBF800000u, 0x3F000000u, 0x40000000u})  // NaN, -1, 0.5, 2
    put32(floats, bits);
  // Two of the R16G16 values sit beside a rounding point: 32767 x 255 / 65535 is 127.498 and gives
  // 127, while 129 comes to 0.502 and gives 1.
  const Case cases[] = {
      {"R32_FLOAT, NaN as 0", dx10(41, 4, 1, 1, floats), {0, 0, 128, 255}, 1},
      {"R16G16_UNORM", dx10(35, 2, 1, 1, le16({0, 65535, 32767, 129})), {0, 255, 127, 1}, 2},
      {"R10G10B10A2", dx10(24, 2, 1, 1, words), {255, 128, 0, 85, 0, 0, 255, 255}, 4},
      {"R9G9B9E5", dx10(67, 2, 1, 1, shared), {255, 128, 255, 0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = ddsFile(c.file);
    Image loaded(loadTextureImage(file.data(), int(file.size()), "dds"));
    ASSERT_NE(loaded, nullptr) << lastErrorMessage();
    EXPECT_EQ(loaded->getNumComponents(), c.components);
    EXPECT_EQ(topDownBytes(*loaded), c.expected);
    Image deep(decodeImage(file.data(), int(file.size()), keeping(true)));
    ASSERT_NE(deep, nullptr) << lastErrorMessage();
    // The table holds no deep type, so this asks only that the depth was not reduced.
    EXPECT_NE(deep->getSampleType(), SampleType::u8);
    Image shallow(decodeImage(file.data(), int(file.size()), keeping(false)));
    ASSERT_NE(shallow, nullptr) << lastErrorMessage();
    EXPECT_EQ(topDownBytes(*shallow), c.expected);
  }
}

}  // namespace

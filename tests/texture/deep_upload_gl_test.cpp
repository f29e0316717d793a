// Images of 16-bit, half, float and packed samples through uploadImage, in a core-profile context
// or, when CELLGL_TEST_CONTEXT says "compatibility", a compatibility one: the internal format,
// the texels GL holds read back as floats (GL decoding the half and packed samples itself), the
// levels, the swizzle grey samples through, and the reason when a compatibility context lacks a
// float format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/image/packed_pixels.h"
#include "cellgl/image/readers/dds_reader.h"
#include "cellgl/image/readers/exr_reader.h"
#include "cellgl/image/readers/hdr_reader.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/float_reference.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/hide_extensions.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// Decodes DDS, HDR and EXR data with the readers directly, passes the image to uploadImage, and
// checks the format, texels and swizzle GL then reports. uploadImage receives a target and no
// texture name, so SetUp binds a fresh texture to GL_TEXTURE_2D, and the helpers levelParameter
// and texels read whatever is bound there. Expected values come from the decoded image through
// expectedSamples, or from numbers written out in the test. Tests with several cases upload them
// one after another into the same texture.
class DeepUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wantsCoreContext() ? ensureCoreGlContext() : ensureGlContext()) << "GL tests need an X display";
    // The tests choose their expected formats by wantsCoreContext(), so a context of the other
    // profile has to stop them here.
    ASSERT_EQ(isCoreProfile(), wantsCoreContext());
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  void TearDown() override {
    // Deleted before the check, so an error from the deletion would count as well.
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  GLint levelParameter(int level, GLenum name) {
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
  }
  // The texels of a level as floats in format (GL_RED ... GL_RGBA, GL_LUMINANCE ...).
  std::vector<float> texels(int level, GLenum format, int channels) {
    // Sized from what GL reports, not from the image, so a wrong level size fails in expectClose.
    // channels must equal the number of components in format, as GL fills the vector without
    // knowing its length.
    std::vector<float> out(size_t(levelParameter(level, GL_TEXTURE_WIDTH)) * levelParameter(level, GL_TEXTURE_HEIGHT) *
                           channels);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_FLOAT, out.data());
    return out;
  }

  GLuint texture = 0;
};

// The samples of level of image as GL holds them: u16 as v / 65535, half and float as values.
std::vector<float> expectedSamples(const TextureImage& image, int level) {
  std::vector<float> out;
  // Samples are taken as one run across the rows, in the order the image stores them, which is
  // also the order read back from GL. No origin needs to be considered.
  const unsigned char* bytes = image.surface(level);
  size_t count = size_t(image.levelWidth(level)) * image.levelHeight(level) * image.getNumComponents();
  for (size_t i = 0; i < count; ++i) {
    float v = sampleAt(image, bytes, i);
    out.push_back(image.getSampleType() == SampleType::u16 ? v / 65535.0f : v);
  }
  return out;
}

void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  int reported = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // With a tolerance of 1e-6, an expected 4e6 may be off by 4, while 1e-3 may be off by 1e-6,
    // because the factor never drops below 1. A tolerance of 0 demands equal values. A NaN on
    // either side fails, since no comparison with it is true.
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance * std::max(1.0f, std::fabs(expected[i]))) && reported++ < 5)
      ADD_FAILURE() << "sample " << i << ": " << actual[i] << ", expected " << expected[i];
  }
}

// Half-float bits of value, exact for the values the tests use.
uint16_t halfBits(float value) {
  // Zero needs its own case: frexp gives it mantissa 0 and exponent 0, which the formula below
  // would turn into 0x3800, the half for 0.5.
  if (value == 0)
    return 0;
  int exponent = 0;
  float mantissa = std::frexp(std::fabs(value), &exponent);  // value = mantissa x 2^exponent
  // frexp returns a mantissa from 0.5 up to 1, while a half counts from 1 up to 2 with a bias of
  // 15, hence exponent + 14. The mask drops the implied leading bit. For 3.0, frexp gives 0.75 and
  // 2: exponent field 16, 1536 & 0x3FF = 512, so 0x4200. Extra mantissa bits are cut off, and only
  // values in the normal half range, 2^-14 to 65504, come out right.
  uint16_t bits = uint16_t(((exponent + 14) << 10) | (int(mantissa * 2048) & 0x3FF));
  return value < 0 ? uint16_t(bits | 0x8000) : bits;
}

// Takes values in the order the file stores them, channel by channel and pixel by pixel, two bytes
// each.
Bytes halves(std::vector<float> values) {
  Bytes out;
  for (float v : values)
    put16(out, halfBits(v));
  return out;
}

Bytes floats(std::vector<float> values) {
  Bytes out;
  for (float v : values) {
    uint32_t bits;
    // Copies the bit pattern; a cast to uint32_t would convert the value instead.
    std::memcpy(&bits, &v, 4);
    put32(out, bits);
  }
  return out;
}

// Builds the file in memory and decodes it there, so nothing is written to disk. A file the reader
// refuses gives null, which callers must check before uploading.
std::unique_ptr<TextureImage> readDds(const DdsFields& fields) {
  DdsReader reader;
  return decode(reader, ddsFile(fields));
}

TEST_F(DeepUpload, DdsFormatsUploadAsTheirSizedFormats) {
  struct Case {
    const char* name;
    DdsFields file;
    GLint internalFormat;
    GLenum readFormat;
    int channels;
  };
  // Two RGBA pixels whose values are all exact as halves, up to 65504, the largest finite one, so
  // one list serves both the half and the float formats.
  const std::vector<float> eight = {0.5f, -2.0f, 1024.0f, 0.125f, 3.0f, 0.0f, 65504.0f, -0.75f};
  // Each file is 2 x 1 with one level. The RGB float case includes 4e6, beyond the range of a
  // half, so a path that narrowed floats to halves would be noticed.
  const Case cases[] = {
      {"RGBA half", dx10(10, 2, 1, 1, halves(eight)), GL_RGBA16F, GL_RGBA, 4},
      {"RGBA float", dx10(2, 2, 1, 1, floats(eight)), GL_RGBA32F, GL_RGBA, 4},
      {"RGB float", dx10(6, 2, 1, 1, floats({1e-3f, 2, 3, 4e6f, 5, 6})), GL_RGB32F, GL_RGB, 3},
      {"RGBA 16-bit", dx10(11, 2, 1, 1, le16({0, 65535, 32768, 1, 2, 3, 40000, 65534})), GL_RGBA16, GL_RGBA, 4},
      {"RG float", dx10(16, 2, 1, 1, floats({1.5f, -1, 7, 8})), GL_RG32F, GL_RG, 2},
      {"RG half", dx10(34, 2, 1, 1, halves({0.25f, 2, -3, 4})), GL_RG16F, GL_RG, 2},
      {"RG 16-bit", dx10(35, 2, 1, 1, le16({1, 2, 65535, 0})), GL_RG16, GL_RG, 2},
      {"R float", dx10(41, 2, 1, 1, floats({-5, 6.5f})), GL_R32F, GL_RED, 1},
      {"R half", dx10(54, 2, 1, 1, halves({0.5f, 1000})), GL_R16F, GL_RED, 1},
      {"R 16-bit", dx10(56, 2, 1, 1, le16({12345, 54321})), GL_R16, GL_RED, 1},
      {"legacy A32B32G32R32F", [&] {
         // A legacy header names its format in fourCC and not by a DXGI number, so the number
         // passed is 0 and fourCC is set afterwards.
         DdsFields s = dx10(0, 2, 1, 1, floats(eight));
         s.fourCC = "t\0\0";
         return s;
       }(),
       GL_RGBA32F, GL_RGBA, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = readDds(c.file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, false)) << lastErrorMessage();
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
    expectClose(texels(0, c.readFormat, c.channels), expectedSamples(*image, 0), 1e-6f);
    // Red and red-green data sample as (r, 0, 0, 1) and (r, g, 0, 1): no swizzle.
    GLint swizzle[4] = {};
    // The swizzle belongs to the texture, which the cases share, so one set by an earlier upload
    // would show here as well.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    EXPECT_EQ(std::vector<GLint>(swizzle, swizzle + 4), (std::vector<GLint>{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}));
  }
}

TEST_F(DeepUpload, PackedFormatsStayPackedAndGlDecodesThem) {
  // 10:10:10:2: R 1023, G 512, B 0, A 3 in the low-to-high order GL reads.
  uint32_t rgb10A2 = 1023u | (512u << 10) | (0u << 20) | (3u << 30);
  // R 0, G 1, B 1022, A 1: values next to the ends of the range, where a wrong divisor shows.
  // Ten-bit fields divide by 1023 and the two-bit alpha by 3, giving 0, 1/1023, 1022/1023 and 1/3.
  uint32_t rgb10A2b = 0u | (1u << 10) | (1022u << 20) | (1u << 30);
  // 11:11:10 float: R = 1.0 (exponent 15, mantissa 0), G = 2.0 (16), B = 0.5 (14, 5-bit mantissa 0).
  uint32_t packedFloat = (15u << 6) | ((16u << 6) << 11) | ((14u << 5) << 22);
  // 9:9:9:5: shared exponent 15 + 1 (bias 15), mantissas 256, 128, 64 of 512: 1.0, 0.5, 0.25.
  uint32_t sharedExponent = 256u | (128u << 9) | (64u << 18) | (16u << 27);
  auto words = [](std::vector<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
      put32(out, v);
    return out;
  };
  struct Case {
    const char* name;
    uint32_t dxgi;
    Bytes data;
    GLint internalFormat;
    GLenum readFormat;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"R10G10B10A2", 24, words({rgb10A2, rgb10A2b}), GL_RGB10_A2, GL_RGBA,
       {1, 512.0f / 1023, 0, 1, 0, 1.0f / 1023, 1022.0f / 1023, 1.0f / 3}},
      {"R11G11B10 float", 26, words({packedFloat, packedFloat}), GL_R11F_G11F_B10F, GL_RGB, {1, 2, 0.5f, 1, 2, 0.5f}},
      {"R9G9B9E5", 67, words({sharedExponent, sharedExponent}), GL_RGB9_E5, GL_RGB, {1, 0.5f, 0.25f, 1, 0.5f, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = readDds(dx10(c.dxgi, 2, 1, 1, c.data));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, false)) << lastErrorMessage();
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
    // Each image has two pixels, so half the expected count is the number of channels: 4 for the 8
    // values of R10G10B10A2, 3 for the 6 values of the others.
    expectClose(texels(0, c.readFormat, int(c.expected.size() / 2)), c.expected, 1e-6f);
  }
}

// The library's own decoding of packed pixels (for its 8-bit conversions) against GL's, over
// words from a fixed pseudo-random sequence.
TEST_F(DeepUpload, UnpackedPixelsMatchTheDriversDecoding) {
  struct Case {
    uint32_t dxgi;
    int format;
  };
  // Pairs each DXGI number with the constant unpackPixel takes for the same layout; the two must
  // stay in step, or the sides would decode different fields.
  const Case cases[] = {{24, pixel::rgb10A2}, {26, pixel::r11G11B10F}, {67, pixel::rgb9E5}};
  const int count = 256;
  Bytes data = noise(4 * count, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dxgi);
    auto image = readDds(dx10(c.dxgi, count, 1, 1, data));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, false)) << lastErrorMessage();
    // Read as GL_RGBA for all three formats because unpackPixel fills four floats. GL supplies
    // alpha 1 for the two formats without alpha, so unpackPixel has to do the same.
    std::vector<float> driver = texels(0, GL_RGBA, 4), ours;
    for (int i = 0; i < count; ++i) {
      uint32_t word;
      // The word comes from the decoded image, the very bytes that were uploaded, so both decoders
      // start from the same input.
      std::memcpy(&word, image->getData() + 4 * i, 4);
      float pixel[4];
      unpackPixel(c.format, word, pixel);
      ours.insert(ours.end(), pixel, pixel + 4);
    }
    int reported = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Random 11:11:10 words include exponent 31, which means infinity or NaN. NaN never equals
      // itself and infinity minus infinity is NaN, so neither would survive the difference test.
      // Finite values get a purely relative tolerance, which makes a zero match only zero.
      bool same = std::isnan(ours[i]) ? std::isnan(driver[i])
                  : std::isinf(ours[i]) ? ours[i] == driver[i]
                                        : std::fabs(ours[i] - driver[i]) <= 1e-6f * std::fabs(ours[i]);
      if (!same && reported++ < 5)
        ADD_FAILURE() << "sample " << i << ": ours " << ours[i] << ", the driver's " << driver[i];
    }
  }
}

TEST_F(DeepUpload, ChainsFromTheFileAndFromTheDriver) {
  // A 4 x 2 half RGBA file with its chain of 3 levels (4 x 2, 2 x 1, 1 x 1).
  std::vector<float> values;
  // Counts in quarters from 0 to 10.75, all exact as halves. Level 1 begins at sample 32, so its
  // first red is 8.0; averaging level 0 would give 2.5 there. That is how the check tells the
  // file's levels from generated ones.
  for (int i = 0; i < 4 * (8 + 2 + 1); ++i)
    values.push_back(float(i) / 4);
  auto image = readDds(dx10(10, 4, 2, 3, halves(values)));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->getLevels(), 3);
  ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, true)) << lastErrorMessage();
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    expectClose(texels(level, GL_RGBA, 4), expectedSamples(*image, level), 0);
  }
  // One float level of 2 x 2: the driver's level 1 is the average.
  TempDir temp;
  // The four reds are 1, 8, 0.25 and 2, with an average of 2.8125. They differ widely, so a level
  // that merely picked one texel would not pass.
  FloatPicture source = makePicture(2, 2, 3, [](int x, int y, int c) { return std::pow(2.0, 3 * x - 2 * y + c); });
  std::string hdr = temp.file("p.hdr");
  ASSERT_EQ(runCommand("oiiotool " + shellQuote(writePfm(temp, "p.pfm", source)) + " -o " + shellQuote(hdr)), 0);
  HdrReader reader;
  auto picture = decode(reader, readWholeFile(hdr));
  ASSERT_NE(picture, nullptr);
  // A fresh texture, because the first one still holds three levels. Here level 1 can only come
  // from this upload.
  GLuint second = 0;
  glGenTextures(1, &second);
  glBindTexture(GL_TEXTURE_2D, second);
  ASSERT_TRUE(uploadImage(*picture, GL_TEXTURE_2D, true)) << lastErrorMessage();
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB32F);
  expectClose(texels(0, GL_RGB, 3), expectedSamples(*picture, 0), 0);
  // The 12 samples are four RGB pixels, so one channel recurs every third sample: c, 3 + c, 6 + c
  // and 9 + c.
  std::vector<float> level0 = expectedSamples(*picture, 0), average(3);
  for (int c = 0; c < 3; ++c)
    average[size_t(c)] = (level0[size_t(c)] + level0[size_t(3 + c)] + level0[size_t(6 + c)] + level0[size_t(9 + c)]) / 4;
  // Looser than the exact check of level 0, as the driver does this averaging with its own
  // rounding.
  expectClose(texels(1, GL_RGB, 3), average, 1e-5f);
  glDeleteTextures(1, &second);
  // Deleting the bound texture left the target at 0; this puts the fixture's own texture back.
  glBindTexture(GL_TEXTURE_2D, texture);
}

TEST_F(DeepUpload, GreyExrSamplesAsGreyInEitherProfile) {
  const bool core = wantsCoreContext();
  TempDir temp;
  // One row is 0.25, 1.5, 2.75 and the other 100, 49.5, -1. All are exact as halves, so the
  // comparison can use tolerance 0, and the rows differ enough to expose a wrong row order or
  // stride.
  FloatPicture source = makePicture(3, 2, 1, [](int x, int y, int) { return y == 0 ? 0.25 + 1.25 * x : 100 - 50.5 * x; });
  std::string pfm = writePfm(temp, "g.pfm", source);
  struct Case {
    const char* options;
    GLint compatibility, coreFormat;
  };
  const Case cases[] = {
      {"-d half", GL_LUMINANCE16F_ARB, GL_R16F},
      {"-d float", GL_LUMINANCE32F_ARB, GL_R32F},
      {"--ch Y,A=0.5 -d half", GL_LUMINANCE_ALPHA16F_ARB, GL_RG16F},
  };
  ExrReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string exr = temp.file("g.exr");
    ASSERT_EQ(runCommand("oiiotool " + shellQuote(pfm) + " " + c.options + " -o " + shellQuote(exr)), 0);
    auto image = decode(reader, readWholeFile(exr));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, false)) << lastErrorMessage();
    const int channels = image->getNumComponents();
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), core ? c.coreFormat : c.compatibility);
    // A core profile has no luminance formats, so grey is stored and read there as red, and grey
    // with alpha as red and green. glGetTexImage ignores the swizzle, so these are the stored
    // values.
    GLenum read = core ? (channels == 1 ? GL_RED : GL_RG) : (channels == 1 ? GL_LUMINANCE : GL_LUMINANCE_ALPHA);
    expectClose(texels(0, read, channels), expectedSamples(*image, 0), 0);
    GLint swizzle[4] = {};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    std::vector<GLint> expected = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // The swizzle makes red act as grey when sampled: a stored 0.25 gives (0.25, 0.25, 0.25, 1),
    // or alpha from green when there are two channels. Luminance formats sample that way by
    // themselves, so a compatibility context keeps the default.
    if (core)
      expected = {GL_RED, GL_RED, GL_RED, channels == 1 ? GL_ONE : GL_GREEN};
    EXPECT_EQ(std::vector<GLint>(swizzle, swizzle + 4), expected);
  }
}

TEST_F(DeepUpload, AFloatFormatTheContextLacksIsRefusedWithItsName) {
  if (wantsCoreContext())
    GTEST_SKIP() << "a core profile has every float format";
  struct Case {
    const char* hidden;
    DdsFields file;
    const char* extension;
  };
  // One pixel per file is enough, since the upload must be refused. The last two files are four
  // zero bytes because their content plays no part.
  const Case cases[] = {
      {"GL_ARB_texture_float", dx10(2, 1, 1, 1, floats({1, 2, 3, 4})), "GL_ARB_texture_float"},
      {"GL_ARB_half_float_pixel", dx10(10, 1, 1, 1, halves({1, 2, 3, 4})), "GL_ARB_half_float_pixel"},
      {"GL_ARB_texture_rg", dx10(56, 1, 1, 1, le16({7})), "GL_ARB_texture_rg"},
      {"GL_EXT_packed_float", dx10(26, 1, 1, 1, Bytes(4)), "GL_EXT_packed_float"},
      {"GL_EXT_texture_shared_exponent", dx10(67, 1, 1, 1, Bytes(4)), "GL_EXT_texture_shared_exponent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    auto image = readDds(c.file);
    ASSERT_NE(image, nullptr);
    // Made after decoding and inside the loop, so that each case edits the list for its own upload
    // only. The refusal must come from the library's own check: TearDown fails if GL recorded an
    // error.
    EditedExtensions edit(c.hidden);
    EXPECT_FALSE(uploadImage(*image, GL_TEXTURE_2D, false));
    EXPECT_EQ(lastError(), Error::unsupported);
    EXPECT_NE(std::string(lastErrorMessage()).find(c.extension), std::string::npos) << lastErrorMessage();
  }
}

}  // namespace

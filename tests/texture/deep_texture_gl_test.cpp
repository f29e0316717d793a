// createTexture on 16-bit, half, float and packed files (Radiance HDR and OpenEXR from oiiotool,
// DDS files built here), in a core-profile context or, when CELLGL_TEST_CONTEXT says
// "compatibility", a compatibility one: the format and levels info reports and GL holds, texels
// read back as floats, never sRGB, box and driver chains, and the reason for a missing float
// format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/image/decode.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/float_reference.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/hide_extensions.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// Loads image files with createTexture and compares what GL then holds with the library's own
// decoding of the same file or with values worked out here. Each test writes its files into temp,
// loads them, and reads levels back with texels, which looks at whatever is bound to the target,
// so the tests rely on createTexture leaving its new texture bound. SetUp makes the context
// current and clears old GL errors, so that the check in TearDown speaks for the test alone.
class DeepTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wantsCoreContext() ? ensureCoreGlContext() : ensureGlContext()) << "GL tests need an X display";
    // glGetError hands out one recorded error per call, so it takes a loop to clear them. Without
    // a context the assertion above has already returned.
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

  // A file oiiotool writes from a PFM of picture.
  std::string throughOiiotool(const FloatPicture& picture, const std::string& options, const std::string& name) {
    std::string out = temp.file(name);
    // EXPECT, since ASSERT needs a function returning void. After a failed command the path is
    // still returned, and the load that follows fails too. The name source.pfm is the same on each
    // call, so only the output names must differ within a test.
    EXPECT_EQ(runCommand("oiiotool " + shellQuote(writePfm(temp, "source.pfm", picture)) + " " + options + " -o " +
                         shellQuote(out)),
              0);
    return out;
  }

  TempDir temp;
};

// The texels of a level of the texture bound to target as floats in format.
std::vector<float> texels(GLenum target, int level, GLenum format, int channels) {
  // The sizes start at 0 and GL reports 0 for a level it does not hold, so a missing level gives
  // an empty vector, which expectClose rejects by its size.
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &h);
  std::vector<float> out(size_t(w) * size_t(h) * size_t(channels));
  // GL writes as many floats per texel as format has components and knows nothing of the vector's
  // size, so channels must agree with format: 3 for GL_RGB, 1 for GL_RED.
  glGetTexImage(target, level, format, GL_FLOAT, out.data());
  return out;
}

void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  int reported = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The tolerance is relative above 1 and absolute below: with 1e-6, an expected 32 may be off
    // by 3.2e-5, an expected 0.03 by 1e-6. Writing the test as a negated <= makes a NaN count as a
    // mismatch. Only mismatches raise reported, and the first five are printed.
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance * std::max(1.0f, std::fabs(expected[i]))) && reported++ < 5)
      ADD_FAILURE() << "sample " << i << ": " << actual[i] << ", expected " << expected[i];
  }
}

// The level-0 samples decodeImage gives (as floats, u16 as v / 65535), top row first.
std::vector<float> decodedSamples(const std::string& path) {
  DecodeOptions options;
  // Has to equal the origin the test gives createTexture, or the rows would be compared in
  // opposite order.
  options.origin = Origin::topLeft;
  std::unique_ptr<TextureImage> image(decodeImage(path.c_str(), options));
  EXPECT_NE(image, nullptr) << lastErrorMessage();
  if (image == nullptr)
    return {};
  FloatPicture picture = pictureOf(*image);
  // GL returns normalized 16-bit texels as fractions, so a stored 30000 has to be compared as
  // about 0.45777. Half and float samples are compared as they are.
  if (image->getSampleType() == SampleType::u16)
    for (float& v : picture.samples)
      v /= 65535.0f;
  return picture.samples;
}

TEST_F(DeepTexture, FilesGiveTheirSizedFormatsAndNeverSrgb) {
  const bool core = wantsCoreContext();
  // Powers of two from 2^-5 to 2^5, which a half holds exactly, so the same picture serves the
  // HDR, half and float files.
  FloatPicture colour = makePicture(6, 4, 3, [](int x, int y, int c) { return std::pow(2.0, x - y + c - 2); });
  FloatPicture grey = makePicture(6, 4, 1, [](int x, int y, int) { return 0.125 * (x + 6 * y); });
  struct Case {
    const char* name;
    std::string path;
    GLint internalFormat;
    GLenum readFormat;
    int channels;
  };
  // The files are written while this table is initialized. The 4 x 4 tiles do not divide the width
  // of 6, so the float EXR also has a partly filled tile. Grey differs by profile because a core
  // profile has no luminance formats.
  const Case cases[] = {
      {"HDR", throughOiiotool(colour, "", "c.hdr"), GL_RGB32F, GL_RGB, 3},
      {"half RGBA EXR", throughOiiotool(colour, "--ch R,G,B,A=0.5 -d half", "rgba.exr"), GL_RGBA16F, GL_RGBA, 4},
      {"float EXR", throughOiiotool(colour, "-d float --tile 4 4", "float.exr"), GL_RGB32F, GL_RGB, 3},
      {"grey half EXR", throughOiiotool(grey, "-d half", "grey.exr"), core ? GL_R16F : GL_LUMINANCE16F_ARB,
       GLenum(core ? GL_RED : GL_LUMINANCE), 1},
      {"PNG64", [&] {
         // The noise needs no known values, because the expected samples come from decoding the
         // same file.
         std::string path = temp.file("wide.png");
         EXPECT_EQ(runCommand("/usr/bin/convert -size 6x4 xc: -seed 9 +noise Random PNG64:" + path), 0);
         return path;
       }(),
       GL_RGBA16, GL_RGBA, 4},
      {"R16 DDS", temp.write("r16.dds", ddsFile(dx10(56, 3, 2, 1, le16({0, 1, 2, 65535, 30000, 40000})))), GL_R16,
       GL_RED, 1},
      {"RG16F DDS", temp.write("rg.dds", ddsFile(dx10(34, 1, 1, 1, le16({0x3C00, 0xC000})))), GL_RG16F, GL_RG, 2},
  };
  for (const Case& c : cases) {
    // Asking for sRGB must change nothing: GL has no sRGB formats for 16-bit or float samples, so
    // both rounds expect the same format and texels.
    for (ColorSpace space : {ColorSpace::fromFile, ColorSpace::srgb}) {
      SCOPED_TRACE(std::string(c.name) + (space == ColorSpace::srgb ? ", sRGB asked" : ""));
      LoadOptions options;
      options.colorSpace = space;
      options.mipmaps = Mipmaps::none;
      options.origin = Origin::topLeft;
      TextureInfo info;
      GLuint texture = createTexture(c.path.c_str(), options, &info);
      ASSERT_NE(texture, 0u) << lastErrorMessage();
      EXPECT_EQ(info.internalFormat, GLenum(c.internalFormat));
      EXPECT_FALSE(info.srgb);
      EXPECT_EQ(info.levels, 1);
      // Asks GL itself, so that a wrong value in info cannot pass merely by agreeing with the
      // table.
      GLint held = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &held);
      EXPECT_EQ(held, c.internalFormat);
      expectClose(texels(GL_TEXTURE_2D, 0, c.readFormat, c.channels), decodedSamples(c.path), 1e-6f);
      // Deleting a bound texture sets the binding back to 0, so the next round cannot read this
      // one by mistake.
      glDeleteTextures(1, &texture);
    }
  }
}

TEST_F(DeepTexture, BoxChainsAverageFloatsAndTheDriverBuildsPackedOnes) {
  FloatPicture picture = makePicture(4, 2, 3, [](int x, int y, int c) { return std::pow(2.0, 2 * x + y - c); });
  std::string hdr = throughOiiotool(picture, "", "box.hdr");
  LoadOptions options;
  options.mipmaps = Mipmaps::generateBox;
  options.origin = Origin::topLeft;
  TextureInfo info;
  GLuint texture = createTexture(hdr.c_str(), options, &info);
  ASSERT_NE(texture, 0u) << lastErrorMessage();
  EXPECT_EQ(info.levels, 3);
  std::vector<float> level0 = decodedSamples(hdr), level1;
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 3; ++c) {
      // Finds channel c of pixel (px, py) in rows of 4 RGB pixels. In the source picture, red of
      // the second level-1 texel averages 16, 64, 32 and 128 to 60.
      auto at = [&](int px, int py) { return level0[size_t((py * 4 + px) * 3 + c)]; };
      level1.push_back((at(2 * x, 0) + at(2 * x + 1, 0) + at(2 * x, 1) + at(2 * x + 1, 1)) / 4);
    }
  expectClose(texels(GL_TEXTURE_2D, 1, GL_RGB, 3), level1, 1e-6f);
  glDeleteTextures(1, &texture);

  // 11:11:10 float, every pixel 1.0, 2.0, 0.5: the driver's levels hold the same.
  Bytes words;
  // Red and green have 6 mantissa bits under a 5-bit exponent, blue has 5, hence the shifts by 6,
  // 6 and 5. With a bias of 15, exponents 15, 16 and 14 give 1.0, 2.0 and 0.5.
  for (int i = 0; i < 16; ++i)
    put32(words, (15u << 6) | ((16u << 6) << 11) | ((14u << 5) << 22));
  std::string dds = temp.write("packed.dds", ddsFile(dx10(26, 4, 4, 1, words)));
  texture = createTexture(dds.c_str(), options, &info);
  ASSERT_NE(texture, 0u) << lastErrorMessage();
  EXPECT_EQ(info.internalFormat, GLenum(GL_R11F_G11F_B10F));
  EXPECT_EQ(info.levels, 3);
  // Averaging equal texels changes nothing, so even the last level, 1 x 1, must match exactly.
  expectClose(texels(GL_TEXTURE_2D, 2, GL_RGB, 3), {1, 2, 0.5f}, 0);
  glDeleteTextures(1, &texture);
}

TEST_F(DeepTexture, HalfCubeMapsKeepEveryFaceAndLevel) {
  // 2 x 2 faces with their 1 x 1 level: half RGBA, face f's samples count from 8 f.
  Bytes data;
  // A DDS cube map stores one face's whole chain before the next face. Of the 20 samples per face,
  // 16 belong to the 2 x 2 level and 4 to the 1 x 1 level.
  for (int face = 0; face < 6; ++face)
    for (int i = 0; i < 4 * 5; ++i)
      put16(data, 0x3C00 + unsigned(8 * face + i));  // 1.0 and up by half ulps
  DdsFields cube = dx10(10, 2, 2, 2, data);
  cube.miscFlag = dds::miscTextureCube;
  std::string path = temp.write("cube.dds", ddsFile(cube));
  LoadOptions options;
  options.mipmaps = Mipmaps::fromFile;
  TextureInfo info;
  GLuint texture = createTexture(path.c_str(), options, &info);
  ASSERT_NE(texture, 0u) << lastErrorMessage();
  EXPECT_EQ(info.target, GLenum(GL_TEXTURE_CUBE_MAP));
  EXPECT_EQ(info.internalFormat, GLenum(GL_RGBA16F));
  EXPECT_EQ(info.levels, 2);
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    std::vector<float> expected;
    // Skips the 16 samples of level 0. Face 1 should hold the halves 0x3C18 to 0x3C1B, and no two
    // faces share a level-1 value, so a swapped face shows up. A single texel has no row order to
    // consider.
    for (int i = 16; i < 20; ++i)
      expected.push_back(halfBitsToFloat(uint16_t(0x3C00 + 8 * face + i)));
    expectClose(texels(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 1, GL_RGBA, 4), expected, 0);
  }
  glDeleteTextures(1, &texture);
}

TEST_F(DeepTexture, AMissingFloatFormatGivesZeroAndNamesIt) {
  if (wantsCoreContext())
    GTEST_SKIP() << "a core profile has every float format";
  FloatPicture picture = makePicture(2, 2, 3, [](int x, int y, int c) { return x + y + c; });
  std::string hdr = throughOiiotool(picture, "", "missing.hdr");
  // Made before createTexture, so that the load sees the edited extension list. TearDown then also
  // checks that the refusal left no GL error behind.
  EditedExtensions edit("GL_ARB_texture_float");
  EXPECT_EQ(createTexture(hdr.c_str()), 0u);
  EXPECT_EQ(lastError(), Error::unsupported);
  EXPECT_NE(std::string(lastErrorMessage()).find("GL_ARB_texture_float"), std::string::npos) << lastErrorMessage();
  EXPECT_NE(std::string(lastErrorMessage()).find("missing.hdr"), std::string::npos) << lastErrorMessage();
}

}  // namespace

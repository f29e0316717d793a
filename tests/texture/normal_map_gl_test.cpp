// Normal-map textures on the real driver: mip chains read back level by level.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/temp_dir.h"
#include "cellgl/texture/normal_map.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;
using Sizes = std::vector<LevelSize>;

// Copies the pixels as one run of width x height x components bytes, the layout in which the tests
// compare them with what texels() reads back. The cast to size_t comes first, so the whole product
// is computed in that type.
Bytes bytesOf(const TextureImage& image) {
  return Bytes(image.getData(), image.getData() + size_t(image.getWidth()) * image.getHeight() * image.getNumComponents());
}

// A texture image holding bytes read back from GL.
std::unique_ptr<TextureImage> imageFrom(const Bytes& bytes, int w, int h, int components) {
  // The image must have room for all of bytes: std::copy writes every one of them and checks
  // nothing, so w, h and components have to describe the same data.
  auto image = std::make_unique<TextureImage>(w, h, components);
  std::copy(bytes.begin(), bytes.end(), image->getData());
  return image;
}

// Binds the base fixture's texture before each test, because uploadNormalMap takes a target and
// not a texture name: it works on whatever is bound. The base SetUp has to run first.
class NormalMapTest : public TextureObjectTest {
 protected:
  void SetUp() override {
    TextureObjectTest::SetUp();
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  TempDir dir;
};

// Checks each level against downsampleNormalMap applied to the level above as the driver returned
// it. Sizes halve rounding down and stop at 1: 5x3 gives 2x1 and then 1x1, and 7x2 gives 3x1 and
// then 1x1.
TEST_F(NormalMapTest, EveryLevelIsTheDownsampledLevelAbove) {
  struct Case {
    const char* name;
    int w, h, components;
    Sizes levels;
  } cases[] = {
      {"8x4 RGBA", 8, 4, 4, {{8, 4, 1}, {4, 2, 1}, {2, 1, 1}, {1, 1, 1}}},
      {"odd 5x3 RGBA", 5, 3, 4, {{5, 3, 1}, {2, 1, 1}, {1, 1, 1}}},
      {"odd 7x2 RGB", 7, 2, 3, {{7, 2, 1}, {3, 1, 1}, {1, 1, 1}}},
      {"1x1 has level 0 only", 1, 1, 4, {{1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh texture for every case, or the fourth level of the 8x4 chain would still be there
    // when the 5x3 chain, which has three, is measured.
    glDeleteTextures(1, &texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    auto image = std::make_unique<TextureImage>(c.w, c.h, c.components);
    Bytes pattern(size_t(c.w) * c.h * c.components);
    // The factor 89 is odd, so values modulo 256 do not repeat within 256 bytes: 31, 120, 209, 42
    // and so on. The largest image has 128 bytes, so no two of its bytes are equal and a swapped
    // channel or row shows.
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<unsigned char>((i * 89 + 31) & 255);
    std::copy(pattern.begin(), pattern.end(), image->getData());
    uploadNormalMap(GL_TEXTURE_2D, true, image.get());
    EXPECT_EQ(bytesOf(*image), pattern) << "the caller's image is left alone";
    ASSERT_EQ(levelSizes(GL_TEXTURE_2D), c.levels);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    // Level 0 is read with the image's own component count to compare it byte for byte, although
    // the driver stores RGBA8 for the RGB image too.
    GLenum format = c.components == 4 ? GL_RGBA : GL_RGB;
    Bytes above = texels(GL_TEXTURE_2D, 0, format, c.components);
    EXPECT_EQ(above, pattern);
    std::unique_ptr<TextureImage> previous = imageFrom(above, c.w, c.h, c.components);
    for (size_t level = 1; level < c.levels.size(); ++level) {
      const LevelSize& size = c.levels[level];
      std::unique_ptr<TextureImage> expected(downsampleNormalMap(previous.get(), size.width, size.height));
      ASSERT_NE(expected, nullptr);
      // Lower levels are compared as four components even for the RGB case: the first downsampling
      // starts from three components, the later ones from four.
      Bytes got = texels(GL_TEXTURE_2D, int(level), GL_RGBA, 4);
      EXPECT_EQ(got, bytesOf(*expected)) << "level " << level;
      // The next level is derived from the bytes read back and not from expected, so a wrong level
      // is reported where it arises.
      previous = imageFrom(got, size.width, size.height, 4);
    }
  }
}

TEST_F(NormalMapTest, WithoutMipmapOnlyLevelZero) {
  // Sixteen equal heights make a flat 4x4 map. The temporary vector lives until the end of this
  // statement, long enough for the call to read it.
  std::unique_ptr<TextureImage> image(heightToNormalMap(Bytes(16, 40).data(), 4, 4, 2.0f));
  uploadNormalMap(GL_TEXTURE_2D, false, image.get());
  EXPECT_EQ(levelSizes(GL_TEXTURE_2D), (Sizes{{4, 4, 1}}));
  EXPECT_EQ(texels(GL_TEXTURE_2D, 0, GL_RGBA, 4), bytesOf(*image));
}

// Image files made by ImageMagick; a TGA says its row order explicitly.
std::string makeTga(const TempDir& dir, const std::string& name, const std::string& source) {
  std::string path = dir.file(name);
  // source goes to the shell as it is, since it carries several options and its own quotes; only
  // the path is quoted. A failed conversion is recorded by EXPECT, and the path is returned all
  // the same.
  EXPECT_EQ(runCommand("/usr/bin/convert " + source + " -depth 8 -type TrueColor -orient topleft " + shellQuote(path)), 0);
  return path;
}

void expectTexture2D(GLuint texture, bool mipmap) {
  // The parameters below are read through the target, so they belong to the new texture only if
  // the create function left it bound, which is checked first.
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(texture));
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
}

// count is in texels, not bytes: eight RGBA texels give the 32 bytes of a 4x2 level.
Bytes repeated(const Bytes& texel, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i)
    out.insert(out.end(), texel.begin(), texel.end());
  return out;
}

TEST_F(NormalMapTest, NormalMapTextureFromAFileThatHoldsNormals) {
  std::string file = makeTga(dir, "normals.tga", "-size 4x2 xc:'rgb(128,128,255)'");
  for (bool mipmap : {false, true}) {
    SCOPED_TRACE(mipmap);
    GLuint made = createNormalMapTexture(mipmap, file.c_str());
    ASSERT_NE(made, 0u);
    expectTexture2D(made, mipmap);
    EXPECT_EQ(texels(GL_TEXTURE_2D, 0, GL_RGBA, 4), repeated({128, 128, 255, 255}, 8));
    if (mipmap) {
      EXPECT_EQ(levelSizes(GL_TEXTURE_2D), (Sizes{{4, 2, 1}, {2, 1, 1}, {1, 1, 1}}));
      // The RGB file got alpha 255 before the chain: four up normals give 128, 128, 254, 255.
      EXPECT_EQ(texels(GL_TEXTURE_2D, 1, GL_RGBA, 4), repeated({128, 128, 254, 255}, 2));
    } else {
      EXPECT_EQ(levelSizes(GL_TEXTURE_2D), (Sizes{{4, 2, 1}}));
    }
    // Deleting the bound texture also resets the binding to 0, so the next round cannot pass by
    // finding this one.
    glDeleteTextures(1, &made);
  }
}

TEST_F(NormalMapTest, NormalMapsFromHeightFiles) {
  // 30, 60, 91 average to the height 60 (181 / 3); a flat map points straight up.
  std::string flat = makeTga(dir, "flat.tga", "-size 4x4 xc:'rgb(30,60,91)'");
  for (bool mipmap : {false, true}) {
    SCOPED_TRACE(mipmap);
    GLuint normals = createNormalMapFromHeights(mipmap, flat.c_str(), 5.0f);
    ASSERT_NE(normals, 0u);
    expectTexture2D(normals, mipmap);
    // Here the levels are computed and uploaded one by one, so the driver must not generate its
    // own over them. The variant with height in alpha does the opposite when mipmaps are wanted.
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), GL_FALSE);
    EXPECT_EQ(levelSizes(GL_TEXTURE_2D), mipmap ? (Sizes{{4, 4, 1}, {2, 2, 1}, {1, 1, 1}}) : (Sizes{{4, 4, 1}}));
    EXPECT_EQ(texels(GL_TEXTURE_2D, 0, GL_RGBA, 4), repeated({128, 128, 255, 255}, 16));
    glDeleteTextures(1, &normals);

    GLuint withHeight = createNormalHeightMapFromHeights(mipmap, flat.c_str(), 5.0f);
    ASSERT_NE(withHeight, 0u);
    expectTexture2D(withHeight, mipmap);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), mipmap ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(levelSizes(GL_TEXTURE_2D), mipmap ? (Sizes{{4, 4, 1}, {2, 2, 1}, {1, 1, 1}}) : (Sizes{{4, 4, 1}}));
    // Alpha holds the height 60 instead of 255.
    EXPECT_EQ(texels(GL_TEXTURE_2D, 0, GL_RGBA, 4), repeated({128, 128, 255, 60}, 16));
    if (mipmap) {
      EXPECT_EQ(texels(GL_TEXTURE_2D, 2, GL_RGBA, 4), Bytes({128, 128, 255, 60})) << "plain averages";
    }
    glDeleteTextures(1, &withHeight);
  }
}

TEST_F(NormalMapTest, HeightFileSlopesReachTheTexture) {
  // Left texel black, right texel white: the slopes of the hand-worked 2x1 case, whether the
  // heights come as RGB, as grey (one component) or as RGBA with the alpha ignored.
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"RGB TGA", makeTga(dir, "step.tga", "-size 1x1 xc:black -size 1x1 xc:white +append")},
      {"grey PNG", dir.file("step_grey.png")},
      {"RGBA PNG", dir.file("step_rgba.png")},
  };
  // The TGA was written while the table was built, but the PNG entries are only paths so far.
  // These two commands fill them by index, so they must run before the loop and the order of the
  // entries matters.
  ASSERT_EQ(runCommand("/usr/bin/convert -size 1x1 xc:black -size 1x1 xc:white +append -depth 8 -type Grayscale " +
                       shellQuote(cases[1].file)), 0);
  ASSERT_EQ(runCommand("/usr/bin/convert -size 1x1 xc:'rgba(0,0,0,0.2)' -size 1x1 xc:'rgba(255,255,255,0.7)' "
                       "+append -depth 8 -type TrueColorAlpha " + shellQuote(cases[2].file)), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint normals = createNormalMapFromHeights(false, c.file.c_str(), 1.0f);
    ASSERT_NE(normals, 0u);
    // The step along x shows in green while red stays at 128. The values fit 128 + 127 n, cut to
    // an integer, with n = 0.7071 in size: 217.8 gives 217, and 38.2 gives 38.
    EXPECT_EQ(texels(GL_TEXTURE_2D, 0, GL_RGBA, 4), Bytes({128, 217, 217, 255, 128, 38, 217, 255}));
    glDeleteTextures(1, &normals);
    GLuint withHeight = createNormalHeightMapFromHeights(false, c.file.c_str(), 1.0f);
    ASSERT_NE(withHeight, 0u);
    // Alpha is now the height, 0 and 255. In the RGBA file the stored alphas are 0.2 and 0.7 of
    // full, so taking them over by mistake would show here.
    EXPECT_EQ(texels(GL_TEXTURE_2D, 0, GL_RGBA, 4), Bytes({128, 217, 217, 0, 128, 38, 217, 255}));
    glDeleteTextures(1, &withHeight);
  }
}

// A one-component file is no normal map: it is uploaded as it is (alpha), and the chain, which
// needs R, G and B, stops after level 0.
TEST_F(NormalMapTest, AGreyFileAsANormalMapHasLevelZeroOnly) {
  std::string grey = dir.file("grey.png");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:'gray(50%)' -depth 8 -type Grayscale " + shellQuote(grey)), 0);
  GLuint made = createNormalMapTexture(true, grey.c_str());
  ASSERT_NE(made, 0u);
  // Mipmaps were asked for, and a full chain for 4x4 would have three levels.
  EXPECT_EQ(levelSizes(GL_TEXTURE_2D), (Sizes{{4, 4, 1}}));
  glDeleteTextures(1, &made);
}

TEST_F(NormalMapTest, FilesThatCannotBeNormalMapsGiveZero) {
  std::string compressed = dir.file("blocks.dds");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:red -define dds:compression=dxt1 " + shellQuote(compressed)), 0);
  for (const std::string& file : {dir.file("missing.tga"), compressed}) {
    SCOPED_TRACE(file);
    // Keeps messages about the expected failures out of the test log; the captured text is dropped
    // unchecked. GoogleTest allows one stderr capture at a time, so it must end before the next
    // round.
    testing::internal::CaptureStderr();
    EXPECT_EQ(createNormalMapTexture(true, file.c_str()), 0u);
    EXPECT_EQ(createNormalMapFromHeights(true, file.c_str(), 1.0f), 0u);
    EXPECT_EQ(createNormalHeightMapFromHeights(true, file.c_str(), 1.0f), 0u);
    testing::internal::GetCapturedStderr();
    // The fixture's texture is still bound, which a create function that had bound one of its own
    // would have changed.
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(texture)) << "no texture was made";
  }
}

}  // namespace

/*
 * Sends images built in memory to a live GL context with uploadImage, then asks the driver what
 * arrived. Each test binds a texture first, because the upload goes to whatever is bound to the
 * target, and then compares the levels, formats or pixels read back with a table or with the
 * source bytes. Plain images are filled with a byte pattern, and block-compressed ones with one
 * repeated byte. Refused uploads share a single texture, whose level 0 must still have width 0 at
 * the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cellgl/image/texture_image.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"

using namespace cellgl;

namespace {

class TextureUpload : public TextureObjectTest {
 protected:
  // Width, height and internal format of each level that exists (width above 0).
  std::vector<std::vector<GLint>> levels(GLenum target) {
    // Reading stops at the first level without a width, so a gap in the chain shortens the result
    // and the comparison fails. The bound of 16 covers a full chain from 32768 down to 1.
    std::vector<std::vector<GLint>> result;
    for (int lod = 0; lod < 16; ++lod) {
      GLint width = levelParameter(target, lod, GL_TEXTURE_WIDTH);
      if (width <= 0)
        break;
      result.push_back({width, levelParameter(target, lod, GL_TEXTURE_HEIGHT),
                        levelParameter(target, lod, GL_TEXTURE_INTERNAL_FORMAT)});
    }
    return result;
  }
};

void fill(TextureImage& image) {
  // The first factor is widened to size_t so that the whole product is computed in that type. The
  // step of 7 is odd, so the bytes run through all 256 values before repeating, and a shifted or
  // swapped row shows up in the comparison.
  size_t size = size_t(image.getWidth()) * image.getHeight() * image.getNumComponents();
  for (size_t i = 0; i < size; ++i)
    image.getData()[i] = static_cast<unsigned char>(i * 7 + 1);
}

TEST_F(TextureUpload, TwoDimensionalLevelsSizesAndFormats) {
  struct {
    int width, height, components;
    bool mipmaps;
    // Width, height and internal format per level: the component count, but GL_ALPHA for one
    // component, whose alpha data would be lost as luminance.
    std::vector<std::vector<GLint>> expected;
  } cases[] = {
      {5, 3, 3, false, {{5, 3, 3}}},
      {5, 3, 4, false, {{5, 3, 4}}},
      {5, 3, 1, false, {{5, 3, GL_ALPHA}}},
      {8, 4, 4, true, {{8, 4, 4}, {4, 2, 4}, {2, 1, 4}, {1, 1, 4}}},
      {4, 4, 1, true, {{4, 4, GL_ALPHA}, {2, 2, GL_ALPHA}, {1, 1, GL_ALPHA}}},
      // GLU scales sides that are not powers of two before building the chain.
      {6, 3, 3, true, {{8, 4, 3}, {4, 2, 3}, {2, 1, 3}, {1, 1, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                 std::to_string(c.components) + (c.mipmaps ? " with mipmaps" : ""));
    // Each case gets a new name, so levels left by a longer chain cannot be counted for the next
    // case.
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    TextureImage image(c.width, c.height, c.components);
    fill(image);
    EXPECT_TRUE(uploadImage(image, GL_TEXTURE_2D, c.mipmaps));
    EXPECT_EQ(levels(GL_TEXTURE_2D), c.expected);
    // Pixels are compared only without mipmaps, since the 6 x 3 mipmapped case is rescaled to 8 x
    // 4 and no longer matches its source. The buffer has no row padding: 5 x 3 with 3 components
    // is 45 bytes in 15-byte rows, so the read needs a pack alignment of 1; with 4, GL would start
    // rows 16 bytes apart.
    if (!c.mipmaps) {
      std::vector<unsigned char> back(size_t(c.width) * c.height * c.components);
      glGetTexImage(GL_TEXTURE_2D, 0, image.getFormat(), GL_UNSIGNED_BYTE, back.data());
      EXPECT_EQ(std::memcmp(back.data(), image.getData(), back.size()), 0) << "pixels read back";
    }
    glDeleteTextures(1, &name);
  }
}

TEST_F(TextureUpload, OneDimensional) {
  glBindTexture(GL_TEXTURE_1D, texture);
  TextureImage row(8, 1, 3);
  fill(row);
  EXPECT_TRUE(uploadImage(row, GL_TEXTURE_1D, false));
  EXPECT_EQ(levels(GL_TEXTURE_1D), (std::vector<std::vector<GLint>>{{8, 1, 3}}));
  std::vector<unsigned char> back(24);
  glGetTexImage(GL_TEXTURE_1D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(std::memcmp(back.data(), row.getData(), 24), 0);

  // The mipmapped row needs a texture of its own, because the fixture's texture already holds a
  // level 0.
  GLuint other = 0;
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_1D, other);
  TextureImage mipmapped(8, 1, 4);
  fill(mipmapped);
  EXPECT_TRUE(uploadImage(mipmapped, GL_TEXTURE_1D, true));
  EXPECT_EQ(levels(GL_TEXTURE_1D), (std::vector<std::vector<GLint>>{
                                       {8, 1, 4}, {4, 1, 4}, {2, 1, 4}, {1, 1, 4}}));
  glDeleteTextures(1, &other);
}

TEST_F(TextureUpload, NothingIsSentWithoutDataOrFormat) {
  glBindTexture(GL_TEXTURE_2D, texture);
  TextureImage empty;
  EXPECT_FALSE(uploadImage(empty, GL_TEXTURE_2D, true));
  TextureImage twoComponents(4, 4, 2);
  EXPECT_FALSE(uploadImage(twoComponents, GL_TEXTURE_2D, false));
  // At four components this size needs 17,179,344,900 bytes, more than 32 bits can count. All
  // three refusals go to the same texture, so the one width check below covers them together.
  TextureImage refused(65535, 65535, 4);
  EXPECT_FALSE(uploadImage(refused, GL_TEXTURE_2D, false));
  EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
}


TEST_F(TextureUpload, CompressedLevelsAndSizes) {
  if (!hasS3tc())
    GTEST_SKIP() << "the driver lacks GL_EXT_texture_compression_s3tc";
  struct {
    // Here levels is the number stored in the image, while expected lists those GL must hold
    // afterwards. The second case stores three but sends one, as it asks for no mipmaps.
    int width, height, format, levels;
    bool mipmaps;
    std::vector<std::vector<GLint>> expected;  // width, height, bytes per level
    bool generateMipmap;
  } cases[] = {
      {5, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, true, {{5, 3, 16}, {2, 1, 8}, {1, 1, 8}}, false},
      {5, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, false, {{5, 3, 16}}, false},
      {4, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 3, true, {{4, 4, 16}, {2, 2, 16}, {1, 1, 16}}, false},
      {4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 3, true, {{4, 4, 16}, {2, 2, 16}, {1, 1, 16}}, false},
      // One stored level with mipmaps: GL builds the chain from it.
      {8, 8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, true, {{8, 8, 64}, {4, 4, 16}, {2, 2, 16}, {1, 1, 16}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                 std::to_string(c.levels) + " levels" + (c.mipmaps ? " with mipmaps" : ""));
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Sizes count whole 4 x 4 blocks, 8 bytes each for DXT1 and 16 for DXT3 and DXT5. 5 x 3 in
    // DXT1 is two blocks, then one block for each smaller level: 16 + 8 + 8 = 32 bytes.
    int64_t size = CompressedTextureImage::chainSize(c.width, c.height, c.format, c.levels);
    CompressedTextureImage image(c.width, c.height, 4, c.format, c.levels, int(size));
    std::memset(image.getData(), 0x5A, size_t(size));
    EXPECT_TRUE(uploadImage(image, GL_TEXTURE_2D, c.mipmaps));
    std::vector<std::vector<GLint>> sent;
    for (int lod = 0; lod < 16 && levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_WIDTH) > 0; ++lod) {
      sent.push_back({levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_WIDTH), levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_HEIGHT),
                      levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_COMPRESSED_IMAGE_SIZE)});
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_INTERNAL_FORMAT), c.format);
    }
    EXPECT_EQ(sent, c.expected);
    // The flag must be set only when GL has to build the chain itself; with stored levels it has
    // to stay off.
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), c.generateMipmap ? GL_TRUE : GL_FALSE);
    glDeleteTextures(1, &name);
  }
}

// Cube-map faces are upload targets but not texture targets: the chain is generated for the
// cube map they belong to (GlTest fails on any GL error left behind).
TEST_F(TextureUpload, CubeMapFaces) {
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  TextureImage face(4, 4, 3);
  fill(face);
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(uploadImage(face, GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, false));
  EXPECT_EQ(levels(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z), (std::vector<std::vector<GLint>>{{4, 4, 3}}));
  if (!hasS3tc())
    GTEST_SKIP() << "the driver lacks GL_EXT_texture_compression_s3tc";
  GLuint cube = 0;
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  CompressedTextureImage blocks(4, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 16);
  std::memset(blocks.getData(), 0x33, 16);
  // The other faces first: Mesa's llvmpipe crashes generating the chain of an incomplete
  // compressed cube map.
  for (int i : {0, 1, 3, 4, 5})
    EXPECT_TRUE(uploadImage(blocks, GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, false));
  // Face 2 comes last and is the only one sent with mipmaps. The flag is then read from the cube
  // map, since a face target has no texture parameters.
  EXPECT_TRUE(uploadImage(blocks, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, true));
  EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP), GL_TRUE);
  EXPECT_EQ(levelParameter(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 16);
  glDeleteTextures(1, &cube);
}

TEST_F(TextureUpload, CompressedImageWithoutBlocksSendsNothing) {
  glBindTexture(GL_TEXTURE_2D, texture);
  CompressedTextureImage refused(4, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, -1);
  EXPECT_FALSE(uploadImage(refused, GL_TEXTURE_2D, false));
  // The sides round up to 16384 blocks each, which at 16 bytes a block makes 4,294,967,296 bytes,
  // although the constructor is told 16.
  CompressedTextureImage huge(65535, 65535, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 16);
  EXPECT_FALSE(uploadImage(huge, GL_TEXTURE_2D, false)) << "a chain beyond the size ceiling";
  EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
}

}  // namespace

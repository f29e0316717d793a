// Images from the DDS, JPEG and PNG readers uploaded to the real driver, with the texture's
// levels, sizes, formats and contents read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/image/readers/dds_reader.h"
#include "cellgl/image/readers/jpeg_reader.h"
#include "cellgl/image/readers/png_reader.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/image/conformance_golden.h"
#include "tests/image/dds_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using ReaderUpload = TextureObjectTest;

// Uploads files that bring their own mip chain and reads each level back. A level takes whole 4x4
// blocks of 8 bytes for DXT1 and 16 for DXT3 and DXT5: 5x3 needs 2 x 1 blocks, so 16 bytes, and
// 12x8 in DXT5 needs 3 x 2, so 96. Even a 1x1 level fills one block.
TEST_F(ReaderUpload, CompressedDdsSendsEveryLevelOfItsChain) {
  if (!hasS3tc())
    GTEST_SKIP() << "the driver lacks GL_EXT_texture_compression_s3tc";
  struct Case {
    const char* name;
    const char* code;
    uint32_t width, height, mips;
    uint32_t pixelFlags;
    GLint format;
    std::vector<std::vector<GLint>> levels;  // width, height, compressed bytes
  };
  // The first two rows share the code DXT1 and differ in the alpha flag, which alone must lead to
  // another internal format.
  const Case cases[] = {
      {"DXT1 5x3, 3 levels", "DXT1", 5, 3, 3, pixelFourCC, 0x83F0, {{5, 3, 16}, {2, 1, 8}, {1, 1, 8}}},
      {"DXT1 with alpha 8x4, 4 levels", "DXT1", 8, 4, 4, pixelFourCC | pixelAlpha, 0x83F1,
       {{8, 4, 16}, {4, 2, 8}, {2, 1, 8}, {1, 1, 8}}},
      {"DXT3 4x4, 3 levels", "DXT3", 4, 4, 3, pixelFourCC, 0x83F2, {{4, 4, 16}, {2, 2, 16}, {1, 1, 16}}},
      {"DXT5 12x8, 2 levels", "DXT5", 12, 8, 2, pixelFourCC, 0x83F3, {{12, 8, 96}, {6, 4, 32}}},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsFields fields;
    fields.fourCC = c.code;
    fields.width = c.width;
    fields.height = c.height;
    fields.mipMapCount = c.mips;
    fields.pixelFlags = c.pixelFlags;
    // The file gets exactly the bytes its chain needs, 16 + 8 + 8 = 32 for the first case, so the
    // reader has nothing to spare.
    size_t total = 0;
    for (const auto& l : c.levels)
      total += size_t(l[2]);
    fields.data = counting(total, 5);
    auto image = decode(reader, ddsFile(fields));
    ASSERT_NE(image, nullptr);
    // A new texture for each case, so no level is left from the one before.
    glDeleteTextures(1, &texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, true));
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Levels lie one after another in the file, largest first; offset marks where the current one
    // starts.
    size_t offset = 0;
    for (int lod = 0; lod < int(c.levels.size()); ++lod) {
      SCOPED_TRACE(lod);
      const auto& expected = c.levels[lod];
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_WIDTH), expected[0]);
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_HEIGHT), expected[1]);
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_INTERNAL_FORMAT), c.format);
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_COMPRESSED), GL_TRUE);
      // Must hold before the read below: the driver writes a level of its own size into a buffer
      // sized from the table, and cannot know how long that buffer is.
      ASSERT_EQ(levelParameter(GL_TEXTURE_2D, lod, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), expected[2]);
      // The driver holds the file's blocks of this level.
      Bytes sent(static_cast<size_t>(expected[2]));
      glGetCompressedTexImageARB(GL_TEXTURE_2D, lod, sent.data());
      EXPECT_EQ(sent, Bytes(fields.data.begin() + long(offset), fields.data.begin() + long(offset + sent.size())));
      offset += sent.size();
    }
    // Mipmaps were asked for, yet the file's chain is taken as it is: the 12x8 file ends at 6x4,
    // and level 2 stays undefined, which reads as width 0.
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, int(c.levels.size()), GL_TEXTURE_WIDTH), 0) << "no level beyond the chain";
  }
}

// The counterpart of the chain test: with one level in the file and mipmaps wanted, the upload has
// to turn on the driver's own generation.
TEST_F(ReaderUpload, SingleLevelDdsAsksForGeneratedMipmaps) {
  if (!hasS3tc())
    GTEST_SKIP() << "the driver lacks GL_EXT_texture_compression_s3tc";
  DdsFields fields;
  fields.fourCC = "DXT5";
  fields.width = fields.height = 8;
  // 8x8 in DXT5 is 2 x 2 blocks of 16 bytes, so 64.
  fields.data = counting(64);
  DdsReader reader;
  auto image = decode(reader, ddsFile(fields));
  ASSERT_NE(image, nullptr);
  glBindTexture(GL_TEXTURE_2D, texture);
  ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, true));
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), GL_TRUE);
  EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 64);
}

// Loads six faces from one file and reads level 0 of each back from its own target.
TEST_F(ReaderUpload, CubeMapFacesGoToTheirTargets) {
  if (!hasS3tc())
    GTEST_SKIP() << "the driver lacks GL_EXT_texture_compression_s3tc";
  DdsFields fields;
  fields.fourCC = "DXT1";
  fields.width = fields.height = 4;
  fields.mipMapCount = 3;
  fields.caps = 0x1008;
  fields.caps2 = 0x200 | 0xFC00;
  // The levels 4x4, 2x2 and 1x1 take one 8-byte block each, so a face is 24 bytes and the six make
  // 144.
  fields.data = counting(6 * 24, 1);
  DdsReader reader;
  auto file = memoryFile(ddsFile(fields));
  // The array starts out null and receives images that the test then owns: each is deleted once it
  // has been uploaded.
  TextureImage* faces[6] = {};
  ASSERT_TRUE(reader.loadCubemap(file.get(), faces));
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(faces[i], nullptr);
    EXPECT_TRUE(uploadImage(*faces[i], GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, false));
    delete faces[i];
  }
  // A second loop, run after all uploads, so a face written to another face's target is noticed
  // even if it was overwritten later.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // The six face targets are consecutive values in GL, beginning with positive X, so the index
    // can be added.
    GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + i;
    EXPECT_EQ(levelParameter(target, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 8);
    Bytes sent(8);
    glGetCompressedTexImageARB(target, 0, sent.data());
    // Face i starts 24 bytes (its whole chain) after face i - 1.
    EXPECT_EQ(sent, Bytes(fields.data.begin() + 24 * i, fields.data.begin() + 24 * i + 8));
  }
}

// The reader hands DXT blocks over undecoded: the driver's decoding of the uploaded level 0 must
// show the picture ImageMagick decodes from the same file. DXT decoders round the interpolated
// colours differently, so samples may differ by one step.
TEST_F(ReaderUpload, ConformanceDxtFilesShowImageMagicksPicture) {
  if (!hasS3tc())
    GTEST_SKIP() << "the driver lacks GL_EXT_texture_compression_s3tc";
  std::string folder = conformanceDir() + "/dds";
  if (!isDirectory(folder))
    GTEST_SKIP() << "conformance folder " << folder << " not found";
  const char* files[] = {"dxt1.dds", "dxt1-simple.dds", "dxt3.dds", "dxt5.dds", "dxt5-simple-odd.dds",
                         "DX9_BC1_UNORM.dds", "DX9_BC2_UNORM.dds", "DX9_BC3_UNORM.dds"};
  TempDir temp;
  DdsReader reader;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    auto image = decode(reader, readWholeFile(folder + "/" + name));
    ASSERT_NE(image, nullptr);
    // The files differ in size and format, so each gets a texture with no state from the one
    // before.
    glDeleteTextures(1, &texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, false));
    const int w = image->getWidth(), h = image->getHeight();
    Bytes ours(size_t(w) * h * 4);
    // Rows of four-byte pixels are a multiple of 4 long at any width, so GL's default pack
    // alignment adds no padding.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, ours.data());
    Bytes reference = imageMagick(temp, folder + "/" + name, "RGBA", false);
    // The loop below reads reference at every index of ours, so both must have the same length.
    ASSERT_EQ(reference.size(), ours.size());
    int worst = 0;
    // Asks the image for its format instead of going by the file name. Only the RGB form of DXT1
    // skips alpha; in the other formats all four channels are compared.
    bool dxt1 = image->getFormat() == GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    for (size_t i = 0; i < ours.size(); ++i) {
      // An RGB DXT1 texture has no alpha; ImageMagick may show the three-colour blocks' fourth
      // colour as transparent.
      if (dxt1 && i % 4 == 3)
        continue;
      worst = std::max(worst, std::abs(int(ours[i]) - int(reference[i])));
    }
    EXPECT_LE(worst, 1);
  }
}

// Shows that the upload keeps what the reader produced: the texture is compared with the decoded
// image, not with the source picture, so JPEG loss plays no part.
TEST_F(ReaderUpload, UncompressedImagesArriveAsDecoded) {
  TempDir temp;
  std::string jpeg = temp.file("p.jpg"), png = temp.file("grey.png"), rgba = temp.file("rgba.png");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 6x5 gradient:red-blue -quality 90 " + shellQuote(jpeg)), 0);
  ASSERT_EQ(runCommand("/usr/bin/convert -size 7x3 gradient:black-white -colorspace Gray -depth 8 PNG:" +
                       shellQuote(png)),
            0);
  ASSERT_EQ(runCommand("/usr/bin/convert -size 5x4 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel PNG32:" +
                       shellQuote(rgba)),
            0);
  DdsFields dds;
  // No four-character code makes this an uncompressed file: 3 x 2 pixels of 32 bits take the 24
  // bytes of data.
  dds.fourCC = nullptr;
  dds.pixelFlags = 0x40 | pixelAlpha;
  dds.bitCount = 32;
  dds.width = 3;
  dds.height = 2;
  dds.data = counting(24, 9);

  JpegReader jpegReader;
  PngReader pngReader;
  DdsReader ddsReader;
  struct Case {
    const char* name;
    ImageReader& reader;
    Bytes file;
    GLenum format;  // to read back with
    GLint internalFormat;  // the component count, GL_ALPHA for one component
  };
  // The files are read while this table is built, so the conversions above must have finished.
  // Each row refers to a reader declared before it, which has to outlive the table.
  Case cases[] = {
      {"JPEG", jpegReader, readWholeFile(jpeg), GL_RGB, 3},
      {"grey PNG as alpha", pngReader, readWholeFile(png), GL_ALPHA, GL_ALPHA},
      {"RGBA PNG", pngReader, readWholeFile(rgba), GL_RGBA, 4},
      {"32-bit DDS", ddsReader, ddsFile(dds), GL_RGBA, 4},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode(c.reader, c.file);
    ASSERT_NE(image, nullptr);
    // One texture serves all cases: every upload defines level 0 anew, and no other level is
    // looked at.
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(uploadImage(*image, GL_TEXTURE_2D, false));
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), image->getWidth());
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), image->getHeight());
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
    // Sized without any row padding. Seven grey pixels make rows of 7 bytes and six RGB pixels
    // rows of 18, so the read below depends on a pack alignment of 1; with 4 the rows would take 8
    // and 20.
    Bytes back(pixels(*image).size());
    glGetTexImage(GL_TEXTURE_2D, 0, c.format, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, pixels(*image));
  }
}

}  // namespace

/*
 * Checks the classes that hold decoded and block-compressed pictures: how a pixel is packed, how
 * sizes are computed and refused, how rows are written, and where each level, layer and face
 * starts. Most tests walk a local table of cases, so a new shape is usually one more row. A
 * refused size shows as a null getData(), or as -1 from the functions that only count bytes. The
 * row-writing tests first fill the block with 0xEE, so a stray write shows up when the whole block
 * is compared.
 */
#include "cellgl/image/texture_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace cellgl;

namespace {

TEST(PackRgba, PutsRedInTheLowByte) {
  struct {
    int r, g, b, a;
    uint32_t packed;
  } cases[] = {
      {0, 0, 0, 0, 0u},
      {0x10, 0x20, 0x30, 0x40, 0x40302010u},
      {255, 0, 0, 0, 0x000000FFu},
      {0, 0, 0, 255, 0xFF000000u},
      {255, 255, 255, 255, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    uint32_t packed = packRgba(c.r, c.g, c.b, c.a);
    EXPECT_EQ(packed, c.packed);
    unsigned char bytes[4];
    // Copying the word out checks its layout in memory, not just its value: 0x40302010 is stored
    // as 10 20 30 40 on a little-endian machine, and the byte checks hold only there.
    std::memcpy(bytes, &packed, 4);
    EXPECT_EQ(bytes[0], c.r) << "R is the first byte in memory";
    EXPECT_EQ(bytes[3], c.a);
  }
}

TEST(TextureImage, ConstructorChoosesFormatFromComponents) {
  struct {
    int components;
    int format;
  } cases[] = {{1, pixel::alpha}, {3, pixel::rgb}, {4, pixel::rgba}, {2, -1}, {5, -1}};
  for (const auto& c : cases) {
    // Two and five components get format -1 but still a block of the stated size, so -1 means that
    // no pixel format matches, not that the allocation failed.
    TextureImage image(8, 4, c.components);
    EXPECT_EQ(image.getFormat(), c.format) << c.components << " components";
    EXPECT_EQ(image.getWidth(), 8);
    EXPECT_EQ(image.getHeight(), 4);
    EXPECT_EQ(image.getNumComponents(), c.components);
    EXPECT_FALSE(image.isCompressed());
    EXPECT_NE(image.getData(), nullptr);
  }
  TextureImage empty;
  EXPECT_EQ(empty.getData(), nullptr);
  EXPECT_EQ(empty.getWidth(), 0);
  EXPECT_EQ(empty.getFormat(), 0);
}

TEST(TextureImage, RefusesSizesItCannotHold) {
  struct {
    int width, height, components;
    bool hasData;
  } cases[] = {
      {16384, 16384, 4, true},   // exactly the ceiling: allocated, not touched
      {16384, 16385, 4, false},  // one row more
      {65535, 65535, 4, false},  // 32-bit overflow
      {-1, 4, 3, false},
      {4, -1, 3, false},
      {0, 4, 3, true},  // no pixels, still a real block
  };
  // The first two cases sit on either side of 2^30 bytes: 16384 x 16384 x 4 is exactly that, and
  // one row more adds 65536. 65535 x 65535 x 4 is about 17 billion, which 32-bit arithmetic would
  // wrap.
  for (const auto& c : cases) {
    TextureImage image(c.width, c.height, c.components);
    EXPECT_EQ(image.getData() != nullptr, c.hasData) << c.width << " x " << c.height;
  }
}

// An empty picture counts as -1 here, although the constructor gives a picture of width 0 a block.
TEST(TextureImage, ImageByteCountRefusesOverflowAndEmpty) {
  struct {
    int64_t width, height, components, bytes;
  } cases[] = {
      {3, 2, 3, 18},
      {16384, 16384, 4, int64_t(1) << 30},
      {16384, 16384, 5, -1},
      {int64_t(1) << 31, int64_t(1) << 31, 4, -1},
      {int64_t(1) << 62, 4, 4, -1},
      {0, 5, 3, -1},
      {5, 0, 3, -1},
      {5, 5, 0, -1},
      {-5, -5, 3, -1},
  };
  // Looking at the final product alone would miss some cases: 2^31 x 2^31 x 4 is 2^64, which wraps
  // to 0 in 64 bits, and -5 x -5 x 3 is a plausible 75.
  for (const auto& c : cases)
    EXPECT_EQ(imageByteCount(c.width, c.height, c.components), c.bytes)
        << c.width << " x " << c.height << " x " << c.components;
}

std::vector<unsigned char> bytesOf(const TextureImage& image) {
  // The size counts one byte per sample and a single level, layer, face and slice, and the image
  // must have data, so this fits only the plain 8-bit images of the putLine tests.
  size_t size = size_t(image.getWidth()) * image.getHeight() * image.getNumComponents();
  return std::vector<unsigned char>(image.getData(), image.getData() + size);
}

TEST(TextureImage, PutLineStoresComponentsOfPackedPixels) {
  const uint32_t row[2] = {packRgba(0x10, 0x20, 0xFF, 0x80), packRgba(1, 2, 3, 4)};
  struct {
    int components;
    std::vector<unsigned char> row1;
  } cases[] = {
      {4, {0x10, 0x20, 0xFF, 0x80, 1, 2, 3, 4}},
      {3, {0x10, 0x20, 0xFF, 1, 2, 3}},
      {1, {0x10, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components);
    TextureImage image(2, 3, c.components);
    std::memset(image.getData(), 0xEE, 2 * 3 * c.components);
    // Writing the middle of three rows leaves a guard row on each side. With 3 components row 1
    // covers bytes 6 to 11, and bytes 0 to 5 and 12 to 17 must stay 0xEE. With one component the
    // red sample is the one kept.
    image.putLine(1, row);
    std::vector<unsigned char> expected(2 * 3 * c.components, 0xEE);
    std::copy(c.row1.begin(), c.row1.end(), expected.begin() + 2 * c.components);
    EXPECT_EQ(bytesOf(image), expected);
  }
}

TEST(TextureImage, PutLineLeavesTheImageAloneOutsideIt) {
  const uint32_t row[4] = {packRgba(1, 2, 3, 4), packRgba(1, 2, 3, 4), packRgba(1, 2, 3, 4),
                           packRgba(1, 2, 3, 4)};
  TextureImage image(4, 2, 3);
  std::memset(image.getData(), 0xEE, 24);
  // For a height of 2, y = 2 is the first row past the end and -1 the last one before the start.
  for (int y : {-1, 2, 1000, -1000})
    image.putLine(y, row);
  EXPECT_EQ(bytesOf(image), std::vector<unsigned char>(24, 0xEE));

  TextureImage twoComponents(4, 2, 2);
  std::memset(twoComponents.getData(), 0xEE, 16);
  // Row 0 is inside this image, so only the component count of 2 can make putLine leave it alone.
  twoComponents.putLine(0, row);
  EXPECT_EQ(bytesOf(twoComponents), std::vector<unsigned char>(16, 0xEE));

  // This image is 65535 pixels wide while row holds 4, so putLine must return before it reads the
  // row as well as before it writes.
  TextureImage tooBig(65535, 65535, 4);
  tooBig.putLine(0, row);  // no data: nothing is written anywhere
  EXPECT_EQ(tooBig.getData(), nullptr);
}

TEST(CompressedTextureImage, ChainSizeIsWhatTheUploadSends) {
  struct {
    int width, height, format, levels;
    int64_t bytes;
  } cases[] = {
      {5, 3, pixel::dxt1Rgb, 3, 16 + 8 + 8},
      {4, 4, pixel::dxt1Rgba, 3, 8 + 8 + 8},
      {8, 8, pixel::dxt5, 1, 64},
      {8, 8, pixel::dxt5, 0, 64},  // below 1 counts as one level
      {4, 4, pixel::dxt3, 3, 16 * 3},
      {256, 256, pixel::dxt1Rgb, 9, 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8},
      // Levels past 1 x 1 are not sent: 4 x 4 has three.
      {4, 4, pixel::dxt1Rgb, 1000000, 24},
      {65535, 65535, pixel::dxt5, 1, -1},
      {-4, 4, pixel::dxt5, 1, -1},
  };
  // Each level is rounded up to whole 4 x 4 blocks, of 8 bytes for the dxt1 formats and 16 for the
  // others. 5 x 3 takes 2 x 1 blocks (16 bytes), then 2 x 1 and 1 x 1 pixels take one block each
  // (8 and 8).
  for (const auto& c : cases)
    EXPECT_EQ(CompressedTextureImage::chainSize(c.width, c.height, c.format, c.levels), c.bytes)
        << c.width << " x " << c.height << ", " << c.levels << " levels";
}

TEST(CompressedTextureImage, HoldsItsBlocks) {
  // The last argument is the byte count of the whole chain; 32 is what chainSize gives for this
  // shape. A negative count, as in the second image, leaves the object without data.
  CompressedTextureImage image(5, 3, 3, pixel::dxt1Rgb, 3, 32);
  EXPECT_TRUE(image.isCompressed());
  EXPECT_EQ(image.getFormat(), pixel::dxt1Rgb);
  EXPECT_EQ(image.getNumComponents(), 3);
  EXPECT_NE(image.getData(), nullptr);
  CompressedTextureImage refused(4, 4, 4, pixel::dxt5, 1, -16);
  EXPECT_EQ(refused.getData(), nullptr);
}

}  // namespace

namespace {

// Every surface of a shape, in the documented order: level, then layer, then face, then slice.
TEST(TextureImage, SurfacesFollowOneAnotherLevelFirst) {
  struct {
    const char* name;
    int width, height, components;
    SampleType type;
    int levels, layers, faces, depth;
    // Bytes of one surface with all its slices: the 3D case has 4 x 4 x 4 = 64, then 2 x 2 x 2 =
    // 8, then 1. Layers and faces are not included; they multiply in the total, as in the cube
    // map's 6 x 64 + 6 x 16 = 480.
    std::vector<int64_t> surfaceBytes;  // per level
    int64_t total;
  } cases[] = {
      {"2D chain", 4, 2, 4, SampleType::u8, 3, 1, 1, 1, {32, 8, 4}, 44},
      {"half floats", 3, 3, 3, SampleType::f16, 2, 1, 1, 1, {54, 6}, 60},
      {"array of 3", 2, 2, 1, SampleType::u16, 2, 3, 1, 1, {8, 2}, 30},
      {"cube map", 2, 2, 4, SampleType::f32, 2, 1, 6, 1, {64, 16}, 480},
      {"3D, depth halves", 4, 4, 1, SampleType::u8, 3, 1, 1, 4, {64, 8, 1}, 73},
  };
  for (const auto& c : cases) {
    TextureImage image(c.width, c.height, c.components, c.type, c.levels, c.layers, c.faces, c.depth);
    ASSERT_NE(image.getData(), nullptr) << c.name;
    EXPECT_EQ(image.getSampleType(), c.type) << c.name;
    int64_t offset = 0;
    for (int level = 0; level < c.levels; ++level) {
      EXPECT_EQ(image.surfaceBytes(level), c.surfaceBytes[level]) << c.name << " level " << level;
      EXPECT_EQ(image.levelOffset(level), offset) << c.name << " level " << level;
      for (int layer = 0; layer < c.layers; ++layer)
        for (int face = 0; face < c.faces; ++face)
          EXPECT_EQ(image.surface(level, layer, face) - image.getData(),
                    offset + (int64_t(layer) * c.faces + face) * c.surfaceBytes[level])
              << c.name;
      // A level ends after all its layers and faces, so the next one starts that many surfaces
      // further on.
      offset += c.surfaceBytes[level] * c.layers * c.faces;
    }
    EXPECT_EQ(offset, c.total) << c.name;
    EXPECT_EQ(image.surfaceBytes(c.levels), -1) << c.name << ": a level past the chain";
    EXPECT_EQ(image.surface(0, c.layers, 0), nullptr) << c.name;
    EXPECT_EQ(image.surface(0, 0, c.faces), nullptr) << c.name;
  }
}

TEST(TextureImage, RefusesShapesItCannotHold) {
  struct {
    const char* name;
    int levels, layers, faces, depth;
    int side;
  } cases[] = {
      {"no level", 0, 1, 1, 1, 8},
      {"no layer", 1, 0, 1, 1, 8},
      {"five faces", 1, 1, 5, 1, 8},
      {"no slice", 1, 1, 1, 0, 8},
      {"levels past 1 x 1", 5, 1, 1, 1, 8},
      {"2^31 layers in total bytes", 1, 1 << 30, 6, 1, 8},
      {"beyond the ceiling", 1, 1, 1, 1, 1 << 15},
  };
  for (const auto& c : cases) {
    // A pixel is 16 bytes here, so 8 x 8 takes 1024. Its chain is 8, 4, 2, 1, which makes a fifth
    // level one too many, and a side of 2^15 needs 2^34 bytes.
    TextureImage image(c.side, c.side, 4, SampleType::f32, c.levels, c.layers, c.faces, c.depth);
    EXPECT_EQ(image.getData(), nullptr) << c.name;
  }
}

}  // namespace

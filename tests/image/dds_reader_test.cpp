/*
 * Builds DDS files in memory from DdsFields, feeds them to DdsReader and compares the decoded
 * surfaces with the bytes that went in, or checks that the file is refused. Small builders make a
 * valid legacy, DX10, uncompressed or cube-map description, and a test then changes one field to
 * reach one rule. Single images go through load(), cube maps through loadCubemap() and, for the
 * failure reasons, volumes through readVolumeDds(). The last two tests read a folder of
 * conformance files, checked against a golden table and ImageMagick, and are skipped when that
 * folder is absent. The load limits and the last error are shared state, so the test that changes
 * the limits puts them back.
 */
#include "cellgl/image/readers/dds_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/error_state.h"
#include "cellgl/image/volume_dds.h"
#include "tests/image/conformance_golden.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/image_fixtures.h"

using namespace cellgl;

namespace {

// The compressed block as far as the upload walks it: reading it whole is out of bounds under
// AddressSanitizer when the reader made the block smaller than its levels need.
Bytes block(const TextureImage& image) {
  // The size comes from the image's own width, height, format and level count, not from the file,
  // so a wrong level count shows up as a wrong number of bytes.
  int64_t size = CompressedTextureImage::chainSize(image.getWidth(), image.getHeight(), image.getFormat(),
                                                   image.getLevels());
  return Bytes(image.getData(), image.getData() + size);
}

// Describes a legacy FourCC file. dataBytes is not derived from the size or the level count, which
// lets a case store fewer bytes than its header claims.
DdsFields compressed(const char* code, uint32_t w, uint32_t h, uint32_t mips, size_t dataBytes,
                   uint32_t pitch = 0, uint32_t pixelFlags = pixelFourCC) {
  DdsFields s;
  s.fourCC = code;
  s.width = w;
  s.height = h;
  s.mipMapCount = mips;
  s.pitch = pitch;
  s.pixelFlags = pixelFlags;
  s.data = counting(dataBytes, 3);
  return s;
}

TEST(DdsReader, CompressedFormatsLevelsAndBlocks) {
  struct Case {
    const char* name;
    DdsFields fields;
    int format;
    int components;
    int levels;
    // Bytes of the levels that are kept, which may be fewer than the file holds: with a level
    // count of 0xFFFFFFFF, 24 bytes are stored and only the 8 of level 0 are expected.
    size_t blockBytes;
  };
  // Each level takes whole 4 x 4 blocks, at least one. DXT1 at 5 x 3 has levels of 2, 1 and 1
  // blocks: 16 + 8 + 8 = 32 bytes. In the case with 2 levels present, 32768 + 8192 bytes fill
  // levels 0 and 1, and the 100 left over are too few for the 2048 of level 2. The 40 levels
  // claimed for 4 x 4 stop at 1 x 1, the third level.
  const Case cases[] = {
      {"DXT1 256x256, 9 levels, stated pitch", compressed("DXT1", 256, 256, 9, 43704, 32768), 0x83F0, 3, 9, 43704},
      {"DXT1 with alpha pixels", compressed("DXT1", 8, 8, 1, 32, 32, pixelFourCC | pixelAlpha), 0x83F1, 3, 1, 32},
      {"DXT5 8x8, no pitch, no count", compressed("DXT5", 8, 8, 0, 64), 0x83F3, 4, 1, 64},
      {"DXT3 4x4, 3 levels of one block", compressed("DXT3", 4, 4, 3, 48), 0x83F2, 4, 3, 48},
      // Two times level 0 would be 16 bytes; the upload walks 24.
      {"DXT1 4x4, 3 levels, no pitch", compressed("DXT1", 4, 4, 3, 24), 0x83F0, 3, 3, 24},
      {"DXT1 5x3, 3 levels", compressed("DXT1", 5, 3, 3, 32), 0x83F0, 3, 3, 32},
      {"odd DXT5 5x9, 4 levels", compressed("DXT5", 5, 9, 4, 96 + 16 + 16 + 16), 0x83F3, 4, 4, 144},
      // Lying headers: the levels the file holds are kept.
      {"9 levels claimed, 2 present", compressed("DXT1", 256, 256, 9, 32768 + 8192 + 100, 32768), 0x83F0, 3, 2, 40960},
      {"40 levels claimed for 4x4", compressed("DXT1", 4, 4, 40, 24), 0x83F0, 3, 3, 24},
      {"level count -1 counts as 1", compressed("DXT1", 4, 4, 0xFFFFFFFF, 24), 0x83F0, 3, 1, 8},
      // The FourCC flag decides, whatever bit count and masks the header also states.
      {"DXT1 stating 8 bits and a red mask", [] {
         DdsFields s = compressed("DXT1", 4, 4, 1, 8);
         s.bitCount = 8;
         s.masks[0] = 0xFF;
         return s;
       }(), 0x83F0, 3, 1, 8},
      {"DXT5 stating 16 bits", [] {
         DdsFields s = compressed("DXT5", 4, 4, 1, 16);
         s.bitCount = 16;
         return s;
       }(), 0x83F3, 4, 1, 16},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = ddsFile(c.fields);
    auto image = decode(reader, file);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isCompressed());
    EXPECT_EQ(image->getWidth(), int(c.fields.width));
    EXPECT_EQ(image->getHeight(), int(c.fields.height));
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->getLevels(), c.levels);
    // The block holds the file's bytes in file order, as many as the upload sends.
    EXPECT_EQ(block(*image), Bytes(file.begin() + 128, file.begin() + 128 + long(c.blockBytes)));
  }
}

// Every DX10 block format and the later FourCCs: the GL format, the block size (8 x 8 with two
// levels is 4 + 1 blocks) and the blocks after the 148 or 128-byte header, in file order.
TEST(DdsReader, Dx10AndLaterFourCCBlockFormats) {
  struct Case {
    const char* name;
    DdsFields fields;
    int format;
    int components;
    size_t blockBytes;
  };
  // 80 bytes are the five blocks of a 16-byte format. An 8-byte format needs only 40, and the rest
  // is trailing data that the reader must tolerate and the check leaves out.
  auto legacy = [](const char* code) { return compressed(code, 8, 8, 2, 80); };
  auto blocks = [](uint32_t dxgi) { return dx10(dxgi, 8, 8, 2, counting(80, 3)); };
  const Case cases[] = {
      {"BC1 typeless", blocks(70), pixel::dxt1Rgba, 3, 8},
      {"BC1 UNORM", blocks(71), pixel::dxt1Rgba, 3, 8},
      {"BC1 sRGB", blocks(72), pixel::srgbAlphaDxt1, 3, 8},
      {"BC2 typeless", blocks(73), pixel::dxt3, 4, 16},
      {"BC2 UNORM", blocks(74), pixel::dxt3, 4, 16},
      {"BC2 sRGB", blocks(75), pixel::srgbAlphaDxt3, 4, 16},
      {"BC3 typeless", blocks(76), pixel::dxt5, 4, 16},
      {"BC3 UNORM", blocks(77), pixel::dxt5, 4, 16},
      {"BC3 sRGB", blocks(78), pixel::srgbAlphaDxt5, 4, 16},
      {"BC4 typeless", blocks(79), pixel::rgtc1, 1, 8},
      {"BC4 UNORM", blocks(80), pixel::rgtc1, 1, 8},
      {"BC4 SNORM", blocks(81), pixel::signedRgtc1, 1, 8},
      {"BC5 typeless", blocks(82), pixel::rgtc2, 2, 16},
      {"BC5 UNORM", blocks(83), pixel::rgtc2, 2, 16},
      {"BC5 SNORM", blocks(84), pixel::signedRgtc2, 2, 16},
      {"BC6H typeless", blocks(94), pixel::bptcUnsignedFloat, 3, 16},
      {"BC6H UF16", blocks(95), pixel::bptcUnsignedFloat, 3, 16},
      {"BC6H SF16", blocks(96), pixel::bptcSignedFloat, 3, 16},
      {"BC7 typeless", blocks(97), pixel::bptc, 4, 16},
      {"BC7 UNORM", blocks(98), pixel::bptc, 4, 16},
      {"BC7 sRGB", blocks(99), pixel::srgbBptc, 4, 16},
      {"ATI1", legacy("ATI1"), pixel::rgtc1, 1, 8},
      {"BC4U", legacy("BC4U"), pixel::rgtc1, 1, 8},
      {"BC4S", legacy("BC4S"), pixel::signedRgtc1, 1, 8},
      {"ATI2", legacy("ATI2"), pixel::rgtc2, 2, 16},
      {"BC5U", legacy("BC5U"), pixel::rgtc2, 2, 16},
      {"BC5S", legacy("BC5S"), pixel::signedRgtc2, 2, 16},
      // The alpha flag of the legacy pixel format says nothing about a DX10 file.
      {"BC1 UNORM with the alpha flag", [&] { DdsFields f = blocks(71); f.pixelFlags |= pixelAlpha; return f; }(),
       pixel::dxt1Rgba, 3, 8},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = ddsFile(c.fields);
    auto image = decode(reader, file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_TRUE(image->isCompressed());
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->getLevels(), 2);
    // Found by subtraction, so one expression serves both layouts: 128 bytes for a legacy file,
    // 148 when ddsFile() has added the DX10 extension.
    size_t header = file.size() - c.fields.data.size();
    size_t chain = 5 * c.blockBytes;
    EXPECT_EQ(block(*image), Bytes(file.begin() + long(header), file.begin() + long(header + chain)));
  }
}

// DX10 files that are not a 2D (or 1D) texture, array or 3D texture of a format read here.
TEST(DdsReader, RefusesDx10FilesItDoesNotRead) {
  // Starts from a BC7 file that would load, 8 x 8 or four blocks of 16 bytes = 64, so the single
  // change made by a case is what gets it refused.
  auto with = [](auto change) {
    DdsFields s = dx10(98, 8, 8, 1, counting(64));
    change(s);
    return ddsFile(s);
  };
  Bytes cut = with([](DdsFields&) {});
  // 140 bytes end inside the DX10 extension, which runs from byte 128 to 148.
  cut.resize(140);
  // Layers and slices must all be present: six layers of 64 bytes need 384, and one byte fewer
  // refuses the whole file instead of dropping the last layer. The R32G32B32A32_FLOAT case is
  // refused for its length, since 8 x 8 pixels of 16 bytes need 1024 bytes and the file holds 64;
  // the format itself is read elsewhere in these tests.
  const std::vector<RefusedCase> cases = {
      {"texture array of 6, last layer one byte short",
       with([](DdsFields& s) { s.arraySize = 6; s.data = counting(6 * 64 - 1); })},
      {"array size 0", with([](DdsFields& s) { s.arraySize = 0; })},
      {"3D texture of 2 slices, second one byte short",
       with([](DdsFields& s) { s.dimension = 4; s.depth = 2; s.data = counting(2 * 64 - 1); })},
      {"3D array", with([](DdsFields& s) { s.dimension = 4; s.arraySize = 2; s.data = counting(2 * 64); })},
      {"buffer dimension", with([](DdsFields& s) { s.dimension = 1; })},
      {"R32G32B32A32_FLOAT", with([](DdsFields& s) { s.dxgiFormat = 2; })},
      {"B5G6R5 (not in the table)", with([](DdsFields& s) { s.dxgiFormat = 85; })},
      {"extension cut short", cut},
      {"level 0 one byte short", with([](DdsFields& s) { s.data.resize(63); })},
  };
  DdsReader reader;
  expectRefused(reader, cases);
}

// DX10 arrays, cube-map arrays and 3D textures: the file holds each layer's faces, each face its
// chain, each level its slices; the image holds them level by level. Every surface is compared
// with the bytes at its place in the file.
TEST(DdsReader, Dx10ArraysCubeArraysAndVolumes) {
  // A depth of 0 marks a file that is not 3D. mips is what the file stores and levels what the
  // image keeps; they differ for uncompressed arrays, where only level 0 is kept.
  struct Case {
    const char* name;
    uint32_t dxgi;
    uint32_t width, height, depth, mips, layers;
    bool cube;
    int levels;      // kept
    int blockBytes;  // 0: uncompressed
    int pixelBytes;  // of an uncompressed one, stored and kept
    SampleType type;
  };
  const Case cases[] = {
      {"BC7 array of 3 with 3 levels", 98, 8, 8, 0, 3, 3, false, 3, 16, 0, SampleType::u8},
      {"BC1 array of 2, non-square", 71, 8, 4, 0, 2, 2, false, 2, 8, 0, SampleType::u8},
      {"BC7 cube array of 2 cubes with 2 levels", 98, 8, 8, 0, 2, 2, true, 2, 16, 0, SampleType::u8},
      {"BC7 3D of 4 slices with 3 levels", 98, 8, 8, 4, 3, 1, false, 3, 16, 0, SampleType::u8},
      {"RGBA array of 2 with 2 levels (level 0 kept)", 28, 3, 2, 0, 2, 2, false, 1, 0, 4, SampleType::u8},
      {"RGBA 3D of 3 slices", 28, 2, 2, 3, 1, 1, false, 1, 0, 4, SampleType::u8},
      // Samples wider than a byte are kept as stored, in arrays and volumes as in 2D.
      {"half-float RGBA array of 3 with 2 levels", 10, 3, 2, 0, 2, 3, false, 1, 0, 8, SampleType::f16},
      {"float RGBA cube array of 2 cubes", 2, 2, 2, 0, 1, 2, true, 1, 0, 16, SampleType::f32},
      {"R10G10B10A2 3D of 2 slices", 24, 2, 3, 2, 1, 1, false, 1, 0, 4, SampleType::u16},
      {"float red 3D of 3 slices", 41, 3, 1, 3, 1, 1, false, 1, 0, 4, SampleType::f32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int faces = c.cube ? 6 : 1, depth = std::max<int>(int(c.depth), 1);
    // Bytes of one surface at a level, all its slices included. Depth halves along with width and
    // height, so the BC7 volume of 8 x 8 x 4 takes 4 x 64 = 256, then 2 x 16 = 32, then 16 bytes.
    // Sides round up to whole blocks when blockBytes is set.
    auto bytesOf = [&](int level) -> size_t {
      size_t w = std::max(c.width >> level, 1u), h = std::max(c.height >> level, 1u);
      size_t d = std::max(depth >> level, 1);
      return c.blockBytes ? (w + 3) / 4 * ((h + 3) / 4) * size_t(c.blockBytes) * d : w * h * d * size_t(c.pixelBytes);
    };
    size_t chain = 0;
    for (uint32_t level = 0; level < c.mips; ++level)
      chain += bytesOf(int(level));
    // noise() is used because counting() repeats every 256 bytes: a surface taken from a place 256
    // bytes away would still compare equal.
    DdsFields s = dx10(c.dxgi, c.width, c.height, c.mips, noise(chain * c.layers * size_t(faces), c.dxgi));
    s.arraySize = c.layers;
    s.miscFlag = c.cube ? dds::miscTextureCube : 0;
    if (c.depth > 0) {
      // Dimension 4 is a 3D texture; the default of 3 stays for 2D arrays and cube maps. The depth
      // field is set only here.
      s.dimension = 4;
      s.depth = c.depth;
    }
    Bytes file = ddsFile(s);
    DdsReader reader;
    auto image = decode(reader, file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->getLayers(), int(c.layers));
    EXPECT_EQ(image->getFaces(), faces);
    EXPECT_EQ(image->getDepth(), depth);
    EXPECT_EQ(image->getLevels(), c.levels);
    EXPECT_EQ(image->isCompressed(), c.blockBytes != 0);
    EXPECT_EQ(image->getSampleType(), c.type);
    // Position in the file of the surface being visited. The loops below follow the file's order,
    // layer, face, level, while surface() finds the same surface in the image's level-by-level
    // order.
    size_t at = file.size() - s.data.size();
    for (uint32_t layer = 0; layer < c.layers; ++layer) {
      for (int face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < c.mips; ++level) {
          size_t bytes = bytesOf(int(level));
          if (int(level) < c.levels) {
            // Must hold before the bytes are read: got + bytes would otherwise run past a surface
            // that is smaller than expected.
            ASSERT_EQ(image->surfaceBytes(int(level)), int64_t(bytes));
            const unsigned char* got = image->surface(int(level), int(layer), face);
            EXPECT_EQ(Bytes(got, got + bytes), Bytes(file.begin() + long(at), file.begin() + long(at + bytes)))
                << "level " << level << ", layer " << layer << ", face " << face;
          }
          // Advances over levels the image dropped as well. In the RGBA array of 2, level 0 takes
          // 24 bytes and the dropped level 1 takes 4, so layer 1 starts 28 bytes into the data.
          at += bytes;
        }
      }
    }
  }
}

// Uncompressed DXGI formats: R8G8B8A8 as it is, B8G8R8A8/X8 with red and blue exchanged, R8 and
// R8G8 as the 8-bit rule fills three components. DX10 rows are packed.
TEST(DdsReader, Dx10UncompressedFormats) {
  struct Case {
    const char* name;
    uint32_t dxgi;
    Bytes data;  // one row of 3 pixels
    int components;
    Bytes pixels;
  };
  const Bytes bgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The same twelve bytes under a second name: whether they mean R G B A or B G R A depends only
  // on the DXGI format of the case.
  const Bytes rgba = bgra;
  const Bytes swapped = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12};
  // The X8 formats lose their fourth byte as well as having red and blue exchanged, so three
  // pixels shrink from 12 bytes to 9.
  const Bytes dropped = {3, 2, 1, 7, 6, 5, 11, 10, 9};
  const Case cases[] = {
      {"R8G8B8A8 UNORM", 28, rgba, 4, rgba},
      {"R8G8B8A8 sRGB", 29, rgba, 4, rgba},
      {"B8G8R8A8 UNORM", 87, bgra, 4, swapped},
      {"B8G8R8A8 sRGB", 91, bgra, 4, swapped},
      {"B8G8R8X8 UNORM", 88, bgra, 3, dropped},
      {"B8G8R8X8 sRGB", 93, bgra, 3, dropped},
      {"R8, rows of 3 bytes", 61, {10, 20, 30}, 3, {10, 0, 0, 20, 0, 0, 30, 0, 0}},
      {"R8G8", 49, {10, 20, 30, 40, 50, 60}, 3, {10, 20, 0, 30, 40, 0, 50, 60, 0}},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows: the second starts right after the first's last pixel.
    Bytes data = c.data;
    append(data, c.data);
    DdsFields s = dx10(c.dxgi, 3, 2, 1, data);
    auto image = decode(reader, ddsFile(s));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_FALSE(image->isCompressed());
    EXPECT_EQ(image->getNumComponents(), c.components);
    Bytes twice = c.pixels;
    append(twice, c.pixels);
    EXPECT_EQ(pixels(*image), twice);
  }
}

TEST(DdsReader, RefusesWhatIsNotAReadableDds) {
  // A file that loads: 8 x 8 in DXT1 is four blocks of 8 bytes, exactly the 32 stored. Each case
  // below copies it and spoils one thing.
  DdsFields good = compressed("DXT1", 8, 8, 1, 32);
  auto with = [&](auto change) {
    DdsFields s = good;
    change(s);
    return ddsFile(s);
  };
  Bytes shortHeader = ddsFile(good);
  // Shorter than the 128 bytes of magic and description, so the header itself is incomplete.
  shortHeader.resize(100);
  // The ATI2 case is about length, not the FourCC: its blocks take 16 bytes, so 8 x 8 needs 64 and
  // the file holds 32. The DX10 case gets an extension with dxgiFormat left at 0. The huge sizes
  // come with the same 32 bytes of data, so they must be refused from the header's numbers.
  const std::vector<RefusedCase> cases = {
      {"lower-case magic", with([](DdsFields& s) { s.magic = "dds "; })},
      {"magic without the space", with([](DdsFields& s) { s.magic = "DDS\0"; })},
      {"magic off by one byte", with([](DdsFields& s) { s.magic = "EDS "; })},
      {"header cut short", shortHeader},
      {"only the magic", Bytes{'D', 'D', 'S', ' '}},
      {"empty", Bytes{}},
      {"level 0 one byte short", with([](DdsFields& s) { s.data.resize(31); })},
      {"no data at all", with([](DdsFields& s) { s.data.clear(); })},
      {"DX10 header", with([](DdsFields& s) { s.fourCC = "DX10"; })},
      {"ATI2", with([](DdsFields& s) { s.fourCC = "ATI2"; })},
      {"width 0", with([](DdsFields& s) { s.width = 0; })},
      {"height 0", with([](DdsFields& s) { s.height = 0; })},
      {"width 2^31", with([](DdsFields& s) { s.width = 0x80000000u; })},
      {"65536 x 65536 from a small file", with([](DdsFields& s) { s.width = s.height = 65536; })},
  };
  DdsReader reader;
  expectRefused(reader, cases);
}

// Describes a surface without a FourCC: the null pointer makes ddsFile() write 0 there and add no
// DX10 extension. masks are in the order red, green, blue, alpha, at most four; those left out
// stay 0. The data must already contain any row padding.
DdsFields uncompressed(uint32_t bits, uint32_t pixelFlags, uint32_t w, uint32_t h, Bytes data,
                     std::initializer_list<uint32_t> masks = {0, 0, 0, 0}) {
  DdsFields s;
  s.fourCC = nullptr;
  s.pixelFlags = pixelFlags;
  s.bitCount = bits;
  s.width = w;
  s.height = h;
  s.data = std::move(data);
  std::copy(masks.begin(), masks.end(), s.masks);
  return s;
}

TEST(DdsReader, UncompressedSurfaces) {
  struct Case {
    const char* name;
    DdsFields fields;
    int components;
    Bytes pixels;  // row 0 first: the file's first row
  };
  // Without a stated pitch, rows are padded to a multiple of 4 bytes, so 8-bit rows of 2 pixels
  // carry two bytes of padding. A channel is scaled to 0..255 over the range of its mask and
  // truncated: in 0x8410 with 5-6-5 masks, red is 16 x 255 / 31 = 131 and green 32 x 255 / 63 =
  // 129. A mask above the pixel's bits yields 0. A fourth component appears only for 32-bit
  // surfaces with the alpha flag; an alpha mask alone does not add one.
  const Case cases[] = {
      // Rows of 3 x 3 = 9 bytes padded to 12.
      {"24-bit 3x2, rows of 12 bytes",
       uncompressed(24, pixelRgb, 3, 2,
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}),
       3, {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17}},
      {"32-bit with alpha, B G R A", uncompressed(32, pixelRgb | pixelAlpha, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), 4,
       {3, 2, 1, 4, 7, 6, 5, 8}},
      {"8-bit red", uncompressed(8, pixelRgb, 2, 2, {10, 20, 0, 0, 30, 40, 0, 0}, {0xFF, 0, 0, 0}), 3,
       {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0}},
      {"8-bit green", uncompressed(8, pixelRgb, 2, 1, {10, 20, 0, 0}, {0, 0xFF, 0, 0}), 3, {0, 10, 0, 0, 20, 0}},
      {"8-bit blue", uncompressed(8, pixelRgb, 2, 1, {10, 20, 0, 0}, {0, 0, 0xFF, 0}), 3, {0, 0, 10, 0, 0, 20}},
      {"8-bit alpha", uncompressed(8, 0x2, 5, 2, {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0}, {0, 0, 0, 0xFF}),
       1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"16-bit 5-6-5", uncompressed(16, pixelRgb, 2, 1, le16({0xFFFF, 0x8410}), {0xF800, 0x07E0, 0x001F, 0}), 3,
       {255, 255, 255, 131, 129, 131}},
      {"16-bit 4-4-4-4", uncompressed(16, pixelRgb, 2, 1, le16({0x0F80, 0x0001}), {0x0F00, 0x00F0, 0x000F, 0xF000}), 3,
       {255, 136, 0, 0, 0, 17}},
      // Masks wider than 8 bits scale over their own range.
      {"16-bit 16-bit-wide red", uncompressed(16, pixelRgb, 2, 1, le16({0xFFFF, 0x8000}), {0xFFFF, 0, 0, 0}), 3,
       {255, 0, 0, 127, 0, 0}},
      {"16-bit 10-bit red, 6-bit blue",
       uncompressed(16, pixelRgb, 1, 1, Bytes{0xC0, 0xFF, 0, 0}, {0xFFC0, 0, 0x003F, 0}), 3, {255, 0, 0}},
      {"16-bit mask above the pixel",
       uncompressed(16, pixelRgb, 2, 1, le16({0xFFFF, 0x1234}), {0xFF0000, 0xFF, 0, 0}), 3, {0, 255, 0, 0, 0x34, 0}},
      // 24 and 32-bit surfaces take the masks they state, or B, G, R (, A) when they state none.
      {"32-bit R G B A order", uncompressed(32, pixelRgb | pixelAlpha, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8},
                                            {0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
       4, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"32-bit B G R X, no alpha flag", uncompressed(32, pixelRgb, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8},
                                                     {0xFF0000, 0xFF00, 0xFF, 0}),
       3, {3, 2, 1, 7, 6, 5}},
      {"32-bit R G B X", uncompressed(32, pixelRgb, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {0xFF, 0xFF00, 0xFF0000, 0}), 3,
       {1, 2, 3, 5, 6, 7}},
      {"32-bit alpha mask without the alpha flag", uncompressed(32, pixelRgb, 1, 1, {1, 2, 3, 4},
                                                                {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
       3, {3, 2, 1}},
      {"32-bit without masks or alpha flag", uncompressed(32, pixelRgb, 1, 1, {1, 2, 3, 4}), 3, {3, 2, 1}},
      {"32-bit 10-10-10-2", uncompressed(32, pixelRgb | pixelAlpha, 1, 1, {0xFF, 0x03, 0x00, 0xC0},
                                         {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}),
       4, {255, 0, 0, 255}},
      {"24-bit R G B order", uncompressed(24, pixelRgb, 1, 1, {1, 2, 3, 0}, {0xFF, 0xFF00, 0xFF0000, 0}), 3, {1, 2, 3}},
      // A 16-bit surface with an alpha flag is still two bytes a pixel; its alpha is dropped.
      {"16-bit 1-5-5-5 with alpha flag", uncompressed(16, pixelRgb | pixelAlpha, 2, 1, le16({0xFFFF, 0x7C00}),
                                                      {0x7C00, 0x03E0, 0x001F, 0x8000}),
       3, {255, 255, 255, 255, 0, 0}},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode(reader, ddsFile(c.fields));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->isCompressed());
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(pixels(*image), c.pixels);
  }
}

// Pillow reads the masks of 24-bit and of 32-bit surfaces with alpha: the same pixels. (It
// reads 32-bit surfaces without alpha three bytes a pixel, so the X8 forms are checked above.)
TEST(DdsReader, StatedMasksMatchPillow) {
  struct Case {
    const char* name;
    DdsFields fields;
    const char* mode;
  };
  // The sizes need no row padding: 5 x 3 pixels of 4 bytes are 60 bytes, and 4 pixels of 3 bytes
  // make rows of 12. Each case has its own noise seed, so no two share pixel data.
  const Case cases[] = {
      {"R G B A", uncompressed(32, pixelRgb | pixelAlpha, 5, 3, noise(60), {0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
       "RGBA"},
      {"B G R A", uncompressed(32, pixelRgb | pixelAlpha, 5, 3, noise(60, 2), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
       "RGBA"},
      {"A B G R", uncompressed(32, pixelRgb | pixelAlpha, 5, 3, noise(60, 3), {0xFF000000, 0xFF0000, 0xFF00, 0xFF}),
       "RGBA"},
      {"24-bit R G B", uncompressed(24, pixelRgb, 4, 3, noise(48, 4), {0xFF, 0xFF00, 0xFF0000, 0}), "RGB"},
      {"24-bit B G R", uncompressed(24, pixelRgb, 4, 3, noise(48, 5), {0xFF0000, 0xFF00, 0xFF, 0}), "RGB"},
  };
  TempDir dir;
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("m.dds", ddsFile(c.fields));
    // Reads back the file that was just written, so both decoders work from the same bytes on
    // disk.
    auto image = decode(reader, readWholeFile(path));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    // The script asserts that Pillow's mode equals c.mode, so a decode with another channel count
    // also comes back empty and is caught by the next check.
    Bytes theirs = pillow(dir, path, c.mode);
    ASSERT_FALSE(theirs.empty()) << "Pillow did not decode the file";
    EXPECT_EQ(pixels(*image), theirs);
  }
}

// Decodes the same 18 bytes twice, with and without the pitch flag, to show that the flag and not
// the field alone selects the row length.
TEST(DdsReader, StatedPitchSetsTheRowLength) {
  // 3 pixels of 24 bits: 9 bytes a row, as the pitch says, not 12.
  DdsFields s = uncompressed(24, pixelRgb, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  // 0x8 is the pitch flag. Without it the reader falls back to rows padded to 4 bytes, whatever
  // the pitch field says.
  s.flags |= 0x8;
  s.pitch = 9;
  DdsReader reader;
  auto image = decode(reader, ddsFile(s));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixels(*image), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17}));
  // The same bytes without the pitch flag are too few for two rows of 12.
  s.flags &= ~0x8u;
  EXPECT_EQ(decode(reader, ddsFile(s)), nullptr);
}

TEST(DdsReader, RefusesUncompressedSurfacesWithoutARule) {
  struct Case {
    const char* name;
    DdsFields fields;
  };
  // Masks must each be one run of bits and must not share any: 0x1FF00 shares bit 16 with
  // 0xFF0000, and 0xFF00FF has a gap. An 8-bit surface needs one channel with the mask 0xFF, so a
  // 3-3-2 layout is refused. The length cases count padded rows: 3 pixels of 24 bits take 12
  // bytes, two rows need 24, and 23 are given.
  const Case cases[] = {
      {"8-bit without a full channel mask", uncompressed(8, pixelRgb, 1, 1, Bytes(4, 9), {0xE0, 0x1C, 0x03, 0})},
      {"32-bit masks overlap", uncompressed(32, pixelRgb, 1, 1, Bytes(4, 9), {0xFF0000, 0x1FF00, 0xFF, 0})},
      {"32-bit mask of two runs", uncompressed(32, pixelRgb, 1, 1, Bytes(4, 9), {0xFF00FF, 0xFF00, 0, 0})},
      {"16-bit alpha overlapping red", uncompressed(16, pixelRgb, 1, 1, Bytes(4, 9), {0xF800, 0x07E0, 0x1F, 0x8000})},
      {"bit count 0", uncompressed(0, pixelRgb, 1, 1, Bytes(4, 9))},
      {"bit count 12", uncompressed(12, pixelRgb, 1, 1, Bytes(4, 9))},
      {"bit count 48", uncompressed(48, pixelRgb | pixelAlpha, 1, 1, Bytes(8, 9))},
      {"24-bit one byte short", uncompressed(24, pixelRgb, 3, 2, Bytes(23, 9))},
      {"16-bit last row missing", uncompressed(16, pixelRgb, 2, 2, Bytes(4, 9), {0xF800, 0x07E0, 0x001F, 0})},
      {"8-bit alpha without data", uncompressed(8, 0x2, 3, 3, Bytes{}, {0, 0, 0, 0xFF})},
      {"32-bit 40000x40000 from a small file", uncompressed(32, pixelRgb | pixelAlpha, 40000, 40000, Bytes(64, 0))},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(reader, ddsFile(c.fields)), nullptr);
  }
}

// Turns a description into a legacy cube map. 0x1008 is the texture and complex bits, 0x200 the
// cube-map bit, and faceBits says which faces the data holds.
DdsFields cube(DdsFields s, uint32_t faceBits) {
  s.caps = 0x1008;
  s.caps2 = 0x200 | faceBits;
  return s;
}

// Sets only the TEXTURECUBE flag of the DX10 extension. The legacy caps stay as for a 2D texture,
// so the cases built with it show that the reader does not need them.
DdsFields dx10Cube(DdsFields s) {
  s.miscFlag = 0x4;
  return s;
}

// Owns the six faces that loadCubemap() fills in and deletes them at the end of the scope, also
// when an assertion leaves the test early. The slots start null, which delete accepts, so absent
// faces need no care. A copy would delete the same faces twice.
struct Faces {
  TextureImage* at[6] = {};
  ~Faces() {
    for (TextureImage* face : at)
      delete face;
  }
};

TEST(DdsReader, CubeMapFaces) {
  // The six face bits run from 0x400 to 0x8000 in the order of the slots: 0x400 is slot 0, 0x1000
  // and 0x2000 are slots 2 and 3, and 0x8000 is slot 5.
  const uint32_t all = 0xFC00, posX = 0x400, negZ = 0x8000;
  struct Case {
    const char* name;
    DdsFields fields;
    int present[6];
    int format;
    int components;
    int levels;
    size_t faceBytes;  // bytes one face takes in the file
  };
  // The 24-bit faces take 20 bytes: two rows of 6 padded to 8, then one row of 3 padded to 4 for
  // level 1. DXT1 with alpha expects 4 components here, whereas load() gives 3 for the same format
  // in the test of compressed formats. A cube map without any face bit loads and leaves every slot
  // null.
  const Case cases[] = {
      {"DXT1 4x4, 3 levels: 24 bytes a face", cube(compressed("DXT1", 4, 4, 3, 6 * 24), all), {1, 1, 1, 1, 1, 1},
       0x83F0, 3, 3, 24},
      {"DXT5, +X and -Z only", cube(compressed("DXT5", 8, 8, 1, 2 * 64), posX | negZ), {1, 0, 0, 0, 0, 1}, 0x83F3, 4,
       1, 64},
      {"DXT1 with alpha keeps 4 components", cube(compressed("DXT1", 4, 4, 1, 8, 0, pixelFourCC | pixelAlpha), posX),
       {1, 0, 0, 0, 0, 0}, 0x83F1, 4, 1, 8},
      {"24-bit 2x2, 2 levels", cube(uncompressed(24, pixelRgb, 2, 2, counting(6 * (16 + 4))), all), {1, 1, 1, 1, 1, 1},
       pixel::rgb, 3, 1, 20},
      {"16-bit faces are read as 16-bit",
       cube(uncompressed(16, pixelRgb, 2, 1, counting(2 * 4), {0xF800, 0x07E0, 0x1F, 0}), 0x1000 | 0x2000),
       {0, 0, 1, 1, 0, 0}, pixel::rgb, 3, 1, 4},
      {"no faces", cube(compressed("DXT1", 4, 4, 1, 0), 0), {0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
      // A DX10 cube map is named by its TEXTURECUBE flag and holds all six faces.
      {"DX10 BC7, 2 levels: 80 bytes a face", dx10Cube(dx10(98, 8, 8, 2, counting(6 * 80))), {1, 1, 1, 1, 1, 1},
       pixel::bptc, 4, 2, 80},
      {"DX10 R8G8B8A8 2x2", dx10Cube(dx10(28, 2, 2, 1, counting(6 * 16))), {1, 1, 1, 1, 1, 1}, pixel::rgba, 4, 1, 16},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsFields fields = c.fields;
    // The name of a case takes part in the test: uncompressed() has no level count argument, so
    // the words "2 levels" are what sets it. Renaming such a case changes the file that is built.
    if (std::string(c.name).find("2 levels") != std::string::npos)
      fields.mipMapCount = 2;
    Bytes file = ddsFile(fields);
    auto memory = memoryFile(file);
    Faces faces;
    ASSERT_TRUE(reader.loadCubemap(memory.get(), faces.at));
    // Start of the data of the next stored face, beginning right after the header of either
    // length.
    size_t offset = file.size() - fields.data.size();
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      // An absent face takes no room in the file, so the offset stays where it is. With +X and -Z
      // only, slot 5 is read from byte 64 of the data, directly behind slot 0.
      if (!c.present[i]) {
        EXPECT_EQ(faces.at[i], nullptr);
        continue;
      }
      ASSERT_NE(faces.at[i], nullptr);
      EXPECT_EQ(faces.at[i]->getFormat(), c.format);
      EXPECT_EQ(faces.at[i]->getNumComponents(), c.components);
      if (faces.at[i]->isCompressed()) {
        EXPECT_EQ(faces.at[i]->getLevels(), c.levels);
        // Each face's data follows the previous face's in the file.
        EXPECT_EQ(block(*faces.at[i]), Bytes(file.begin() + long(offset), file.begin() + long(offset + c.faceBytes)));
      } else {
        EXPECT_EQ(faces.at[i]->getWidth(), int(fields.width));
      }
      // Steps over the face's whole chain, including levels the image may not have kept.
      offset += c.faceBytes;
    }
  }
}

TEST(DdsReader, CubeMapsStayUntouchedWhenRefused) {
  const uint32_t all = 0xFC00;
  struct Case {
    const char* name;
    DdsFields fields;
  };
  // Replaces all three fields at once, so a case can take away one bit that a legacy cube map
  // needs and keep the others valid.
  auto withCaps = [](DdsFields s, uint32_t flags, uint32_t caps, uint32_t caps2) {
    s.flags = flags;
    s.caps = caps;
    s.caps2 = caps2;
    return s;
  };
  // All six faces of one 8-byte block each: a cube map that would load. The first cases each
  // remove one bit from it; 0x1006, for example, is the usual 0x1007 without the bit that declares
  // the caps field.
  DdsFields full = cube(compressed("DXT1", 4, 4, 1, 6 * 8), all);
  // A failure on a late face must undo the earlier ones too. The 32-bit case stores 16 bytes, four
  // faces of 4, so four faces can be read before the fifth is found missing, and still nothing may
  // reach the caller's array.
  const Case cases[] = {
      {"no cube-map bit", withCaps(full, 0x1007, 0x1008, all)},
      {"no complex bit", withCaps(full, 0x1007, 0x1000, 0x200 | all)},
      {"no texture bit", withCaps(full, 0x1007, 0x0008, 0x200 | all)},
      {"no caps flag", withCaps(full, 0x1006, 0x1008, 0x200 | all)},
      {"last face short", cube(compressed("DXT1", 4, 4, 1, 6 * 8 - 1), all)},
      {"third face missing", cube(compressed("DXT1", 4, 4, 3, 2 * 24), all)},
      {"uncompressed fifth face missing", cube(uncompressed(32, pixelRgb | pixelAlpha, 1, 1, Bytes(16, 1)), all)},
      {"uncompressed, overlapping masks",
       cube(uncompressed(32, pixelRgb, 1, 1, Bytes(24, 1), {0xFF00, 0xFFF0, 0, 0}), all)},
      {"DXT2", cube(compressed("DXT2", 4, 4, 1, 6 * 16), all)},
      {"not a DDS", [&] { DdsFields s = full; s.magic = "DDSX"; return s; }()},
      {"DX10 without the cube flag", dx10(98, 4, 4, 1, counting(6 * 16))},
      {"DX10 cube array of 2", [] { DdsFields s = dx10Cube(dx10(98, 4, 4, 1, counting(12 * 16))); s.arraySize = 2; return s; }()},
      {"DX10 cube, last face short", dx10Cube(dx10(98, 4, 4, 1, counting(6 * 16 - 1)))},
  };
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto memory = memoryFile(ddsFile(c.fields));
    // Any address that is not null and not a real image will do; it is compared and never
    // dereferenced. The slots are a plain array here because Faces would delete the marker.
    TextureImage* marker = reinterpret_cast<TextureImage*>(&reader);
    TextureImage* faces[6] = {marker, marker, marker, marker, marker, marker};
    // Returning false is half of the rule. The loop after it checks that no slot was written, not
    // even with null.
    EXPECT_FALSE(reader.loadCubemap(memory.get(), faces));
    for (TextureImage* face : faces)
      EXPECT_EQ(face, marker);
  }
}

// Every refusal records why: the kind of failure and a word of the message. The image limit is
// checked before anything is allocated, against what the load would take.
TEST(DdsReader, ReasonsForEveryRefusal) {
  // Selects which function reads the case: load(), loadCubemap() or readVolumeDds().
  enum Entry { load, cubeMap, volume };
  struct Case {
    const char* name;
    Entry entry;
    DdsFields fields;
    Error error;
    // A fragment that the message must contain, usually the offending number or field, so the
    // wording around it can change without breaking the test.
    const char* word;
    int64_t limit = 0;  // maxImageBytes for this case; 0: the default
  };
  // A valid 8 x 8 DXT1 file of 32 bytes, changed by the case; ofDx10 does the same with a BC7 file
  // of 64 bytes.
  auto legacy = [](auto change) {
    DdsFields s = compressed("DXT1", 8, 8, 1, 32);
    change(s);
    return s;
  };
  auto ofDx10 = [](auto change) {
    DdsFields s = dx10(98, 8, 8, 1, counting(64));
    change(s);
    return s;
  };
  // A 4 x 4 surface of the given bit count without the alpha flag, so each decoded image has three
  // components and takes 48 bytes.
  auto flat = [](uint32_t bits, Bytes data, std::initializer_list<uint32_t> masks) {
    return uncompressed(bits, pixelRgb, 4, 4, std::move(data), masks);
  };
  // 0x800000 is the flag that declares the depth field. The 2D file among the volume cases lacks
  // it and is refused for its missing depth, not for its data.
  auto volumeOf = [](uint32_t w, uint32_t h, uint32_t d, size_t dataBytes) {
    DdsFields s = uncompressed(24, pixelRgb, w, h, counting(dataBytes));
    s.flags |= 0x800000;
    s.depth = d;
    return s;
  };
  // The limits sit one byte below what the load would take, in decoded bytes rather than file
  // bytes: the 3 x 3 x 2 volume stores 72 with padding but decodes to 3 x 3 x 2 x 3 = 54, so 53
  // refuses it. For cube maps the limit covers the six faces together, 96 bytes here, and for a
  // chain the sum of its levels.
  const Case cases[] = {
      {"wrong magic", load, legacy([](DdsFields& s) { s.magic = "DDS_"; }), Error::corrupt, "magic"},
      {"width 0", load, legacy([](DdsFields& s) { s.width = 0; }), Error::corrupt, "width"},
      {"side beyond 65536", load, legacy([](DdsFields& s) { s.height = 65537; }), Error::overLimit, "65537"},
      {"FourCC DXT2", load, legacy([](DdsFields& s) { s.fourCC = "DXT2"; }), Error::unsupported, "DXT2"},
      {"DX10 array of 2, one layer stored", load, ofDx10([](DdsFields& s) { s.arraySize = 2; }), Error::corrupt,
       "past the end"},
      {"DX10 array of 2^31 layers", load, ofDx10([](DdsFields& s) { s.arraySize = 1u << 31; }), Error::overLimit,
       "layers"},
      {"DX10 array size 0", load, ofDx10([](DdsFields& s) { s.arraySize = 0; }), Error::corrupt, "array size 0"},
      {"DX10 cube-flagged 3D", load, ofDx10([](DdsFields& s) { s.dimension = 4; s.miscFlag = 4; }), Error::corrupt,
       "3D"},
      {"DX10 dimension 7", load, ofDx10([](DdsFields& s) { s.dimension = 7; }), Error::corrupt, "dimension 7"},
      {"DXGI R32G8X24_TYPELESS", load, ofDx10([](DdsFields& s) { s.dxgiFormat = 19; }), Error::unsupported, "19"},
      {"DX10 level 0 short", load, ofDx10([](DdsFields& s) { s.data.resize(63); }), Error::corrupt, "level 0"},
      {"12-bit pixels", load, flat(12, Bytes(64, 1), {0xF00, 0xF0, 0xF, 0}), Error::unsupported, "12 bits"},
      {"8-bit without a full mask", load, flat(8, Bytes(16, 1), {0xF0, 0x0F, 0, 0}), Error::unsupported, "8-bit"},
      {"masks overlap", load, flat(32, Bytes(64, 1), {0xFF, 0x1FE, 0, 0}), Error::corrupt, "overlap"},
      {"mask of two runs", load, flat(16, Bytes(32, 1), {0xF00F, 0, 0, 0}), Error::corrupt, "one run"},
      {"rows short", load, flat(24, Bytes(47, 1), {}), Error::corrupt, "rows"},
      {"BGRX 4x4 (48 bytes decoded) over a limit of 47", load, flat(32, Bytes(64, 1), {}), Error::overLimit, "limit",
       47},
      {"BC7 8x8 over a limit of 63", load, ofDx10([](DdsFields&) {}), Error::overLimit, "limit", 63},
      // Level 0 of 64 bytes fits; the two levels the file holds (80 bytes) do not.
      {"BC7 chain over a limit of 79", load, ofDx10([](DdsFields& s) { s.mipMapCount = 2; s.data = counting(80); }),
       Error::overLimit, "limit", 79},
      {"not a cube map", cubeMap, legacy([](DdsFields&) {}), Error::unsupported, "cube"},
      {"cube face short", cubeMap, dx10Cube(dx10(98, 4, 4, 1, counting(6 * 16 - 1))), Error::corrupt, "end"},
      // Each face fits; the six together do not.
      {"cube over a limit of 6 x 16 - 1", cubeMap, dx10Cube(dx10(98, 4, 4, 1, counting(6 * 16))), Error::overLimit,
       "limit", 6 * 16 - 1},
      {"volume cut short", volume, [&] { DdsFields s = volumeOf(1, 1, 1, 4); s.magic = "DDS_"; return s; }(),
       Error::corrupt, "magic"},
      {"compressed volume", volume, [&] { DdsFields s = volumeOf(1, 1, 1, 8); s.pixelFlags = pixelFourCC; return s; }(),
       Error::unsupported, "compressed"},
      {"2D file as a volume", volume, uncompressed(24, pixelRgb, 1, 1, counting(4)), Error::unsupported, "depth"},
      {"volume of depth 0", volume, volumeOf(1, 1, 0, 4), Error::corrupt, "depth 0"},
      // Rows of 3 x 3 = 9 bytes padded to 12: 3 rows x 2 slices need 72.
      {"volume rows short", volume, volumeOf(3, 3, 2, 71), Error::corrupt, "rows"},
      {"volume over a limit of 53", volume, volumeOf(3, 3, 2, 72), Error::overLimit, "limit", 53},
  };
  // The limits outlive the test, so the values in force are kept here to be restored after the
  // loop.
  const LoadLimits defaults = loadLimits();
  DdsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the defaults, so a small limit set for one case does not carry
    // over to the next.
    LoadLimits limits = defaults;
    if (c.limit > 0)
      limits.maxImageBytes = c.limit;
    setLoadLimits(limits);
    auto file = memoryFile(ddsFile(c.fields));
    // The last error stays set from earlier cases. Comparing this counter before and after proves
    // that the refusal recorded a reason of its own, even when its kind matches the previous one.
    unsigned long before = errorSerial();
    if (c.entry == load) {
      // The unique_ptr frees the image should the load succeed against expectation.
      EXPECT_EQ(std::unique_ptr<TextureImage>(reader.load(file.get())), nullptr);
    } else if (c.entry == cubeMap) {
      Faces faces;
      EXPECT_FALSE(reader.loadCubemap(file.get(), faces.at));
    } else {
      VolumeImage image;
      EXPECT_FALSE(readVolumeDds(file.get(), image));
    }
    EXPECT_NE(errorSerial(), before) << "no reason recorded";
    EXPECT_EQ(lastError(), c.error) << lastErrorMessage();
    EXPECT_NE(std::string(lastErrorMessage()).find(c.word), std::string::npos) << lastErrorMessage();
    // At the default limits the over-limit cases load.
    if (c.error == Error::overLimit && c.limit > 0) {
      // Loads the same file again without the tight limit, which proves that the limit alone was
      // the reason. Cases without a limit of their own, such as a side of 65537, are left out
      // because the defaults refuse them as well.
      setLoadLimits(defaults);
      Faces faces;
      VolumeImage image;
      EXPECT_TRUE(c.entry == load      ? std::unique_ptr<TextureImage>(reader.load(file.get())) != nullptr
                  : c.entry == cubeMap ? reader.loadCubemap(file.get(), faces.at)
                                       : readVolumeDds(file.get(), image));
    }
  }
  // Reached after failed checks too, because the loop uses only EXPECT macros. An ASSERT in there
  // would return early and leave a tiny limit in force for the tests that follow.
  setLoadLimits(defaults);
}

// Conformance files: every one decodes or is refused, as the golden table records. The reader
// keeps DXT blocks as they are, so compressed files are checked by their block's hash; the
// uncompressed ones the rules read like a standard decoder are compared with ImageMagick's.
TEST(DdsReader, ConformanceFiles) {
  std::string folder = conformanceDir() + "/dds";
  if (!isDirectory(folder))
    GTEST_SKIP() << "conformance folder " << folder << " not found";
  DdsReader reader;
  std::vector<std::string> lines;
  // The empty string stands for the folder itself. The prefix becomes part of the name in the
  // table, so files of the same name in both folders keep separate lines.
  for (const std::string& sub : {std::string(), std::string("malformed/")}) {
    for (const std::string& name : filesIn(folder + "/" + sub, ".dds")) {
      SCOPED_TRACE(sub + name);
      auto image = decode(reader, readWholeFile(folder + "/" + sub + name));
      // Stays empty for a refused file; goldenLine() then writes "null" and does not hash it.
      Bytes data;
      if (image)
        data = image->isCompressed() ? block(*image) : pixels(*image);
      lines.push_back(goldenLine(sub + name, image.get(), data));

      // Every file is also offered as a cube map. Most outcomes need no line: only a successful
      // load adds one, so a file that starts or stops loading as a cube shows up as a line too
      // many or too few.
      auto memory = memoryFile(readWholeFile(folder + "/" + sub + name));
      Faces faces;
      if (reader.loadCubemap(memory.get(), faces.at)) {
        // expectGolden() looks lines up by the text before the first comma, so the suffix is
        // needed to keep this line apart from the one load() produced for the same file.
        std::string faceLine = sub + name + "#cube";
        // One hash for each slot in face order, with "-" for an absent face, so a face that moves
        // to another slot changes the line.
        for (TextureImage* face : faces.at)
          faceLine += face ? "," + pixelHash(face->isCompressed() ? block(*face) : pixels(*face)) : ",-";
        lines.push_back(faceLine);
      }
    }
  }
  // Files of the later FourCCs and the DX10 formats, made here from fixed block data.
  struct Made {
    const char* name;
    DdsFields fields;
  };
  // Sizes follow from the format: 8 x 8 with two levels is five blocks, 40 or 80 bytes, and 3 x 2
  // pixels take 6, 12 or 24. The bytes come from fixed sequences, so the hashes are the same on
  // each run; changing a size, a seed or the builder changes the golden table.
  const Made made[] = {
      {"ATI1", compressed("ATI1", 8, 8, 2, 40)},       {"BC4U", compressed("BC4U", 8, 8, 2, 40)},
      {"BC4S", compressed("BC4S", 8, 8, 2, 40)},       {"ATI2", compressed("ATI2", 8, 8, 2, 80)},
      {"BC5U", compressed("BC5U", 8, 8, 2, 80)},       {"BC5S", compressed("BC5S", 8, 8, 2, 80)},
      {"DX10_BC4_SNORM", dx10(81, 8, 8, 2, noise(40))}, {"DX10_BC5_SNORM", dx10(84, 8, 8, 2, noise(80))},
      {"DX10_BC6H_SF16", dx10(96, 8, 8, 2, noise(80))}, {"DX10_BC7_UNORM_SRGB", dx10(99, 8, 8, 2, noise(80))},
      {"DX10_R8G8B8A8_UNORM", dx10(28, 3, 2, 1, noise(24))},
      {"DX10_B8G8R8X8_UNORM_SRGB", dx10(93, 3, 2, 1, noise(24))},
      {"DX10_R8_UNORM", dx10(61, 3, 2, 1, noise(6))}, {"DX10_R8G8_UNORM", dx10(49, 3, 2, 1, noise(12))},
      {"DX10_BC7_cube", dx10Cube(dx10(98, 4, 4, 1, noise(6 * 16)))},
  };
  for (const Made& m : made) {
    // The "made/" prefix keeps these names apart from files found in the folder.
    std::string name = std::string("made/") + m.name + ".dds";
    Bytes bytes = ddsFile(m.fields);
    auto image = decode(reader, bytes);
    Bytes data;
    if (image)
      data = image->isCompressed() ? block(*image) : pixels(*image);
    lines.push_back(goldenLine(name, image.get(), data));
    auto memory = memoryFile(bytes);
    Faces faces;
    if (reader.loadCubemap(memory.get(), faces.at)) {
      std::string faceLine = name + "#cube";
      for (TextureImage* face : faces.at)
        faceLine += face ? "," + pixelHash(face->isCompressed() ? block(*face) : pixels(*face)) : ",-";
      lines.push_back(faceLine);
    }
  }
  // Called once with all lines together, since it also reports table entries that were not
  // produced; a second call with part of the lines would fail for the rest.
  expectGolden("dds", lines);
}

// Compares colours only, against a PPM written by ImageMagick for each listed file, and then
// checks the red-only surface that is read by a rule of its own.
TEST(DdsReader, UncompressedConformanceFilesMatchImageMagick) {
  std::string folder = conformanceDir() + "/dds";
  if (!isDirectory(folder))
    GTEST_SKIP() << "conformance folder " << folder << " not found";
  // Files whose layout the reader's rules and a standard decoder read alike. DX9_R8_UNORM
  // differs on purpose: an 8-bit surface with the red mask fills the red channel only, where a
  // standard decoder reads luminance.
  const char* files[] = {"24-bit-uncompressed-odd.dds", "32-bit-uncompressed-odd.dds", "32-bit-uncompressed.dds",
                         "DX9_B8G8R8A8_UNORM.dds",      "DX9_B8G8R8X8_UNORM.dds",      "DX9_B5G6R5_UNORM.dds",
                         "non-standard_header_flag.dds"};
  TempDir temp;
  DdsReader reader;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    auto image = decode(reader, readWholeFile(folder + "/" + name));
    ASSERT_NE(image, nullptr);
    std::string ppm = temp.file(std::string(name) + ".ppm");
    // "[0]" takes the first image in the file, and a depth of 8 gives one byte a sample, the same
    // scale as the reader's pixels.
    ASSERT_EQ(runCommand("/usr/bin/convert " + shellQuote(folder + "/" + name) + "[0] -depth 8 ppm:" + shellQuote(ppm)),
              0);
    Netpbm reference;
    ASSERT_TRUE(readNetpbm(ppm, reference));
    // The sizes are asserted first, since equal sample counts alone would not tell a 2 x 3 image
    // from a 3 x 2 one.
    ASSERT_EQ(reference.width, image->getWidth());
    ASSERT_EQ(reference.height, image->getHeight());
    Bytes rgb;
    const Bytes ours = pixels(*image);
    // PPM has no alpha, so the first three bytes of each pixel are copied and a fourth is skipped:
    // R G B A R G B A becomes R G B R G B.
    for (size_t i = 0; i < ours.size(); i += size_t(image->getNumComponents()))
      rgb.insert(rgb.end(), ours.begin() + long(i), ours.begin() + long(i + 3));
    EXPECT_EQ(rgb, reference.samples);
  }
  // The single channel of an 8-bit red surface holds what a standard decoder reads as grey.
  auto red = decode(reader, readWholeFile(folder + "/DX9_R8_UNORM.dds"));
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(red->getNumComponents(), 3);
  Bytes channels = pixels(*red);
  // Looks at green and blue only, which must stay 0 in each pixel. The red values are not compared
  // here.
  for (size_t i = 0; i < channels.size(); i += 3) {
    ASSERT_EQ(channels[i + 1], 0);
    ASSERT_EQ(channels[i + 2], 0);
  }
}

}  // namespace

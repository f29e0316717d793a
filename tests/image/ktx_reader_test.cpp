/*
 * Checks KtxReader on KTX 1 files that the Python test writer makes from short JSON descriptions.
 * Well-formed files go through expectKtxCases, which decodes them and compares shape, format and
 * surfaces with the raw images saved beside the file. For refusals, a valid file is read into
 * memory and then damaged by patching header words at fixed offsets or by cutting bytes off the
 * end, so the expected error can be traced to that damage. An oversized header is loaded through
 * loadInChild, which also gives the peak memory and CPU time to check.
 */
#include "cellgl/image/readers/ktx_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/image/pixel_format.h"
#include "tests/image/ktx_fixtures.h"
#include "tests/image/reader_outcomes.h"

using namespace cellgl;

// Files of both byte orders from the test writer: uncompressed rows padded to 4 bytes, samples
// of 2 and 4 bytes swapped, cube faces padded, arrays, 3D, block formats of 4 x 4 and ASTC
// blocks; each image's every surface equals the writer's.
TEST(KtxReader, ReadsWhatTheWriterWrote) {
  // The shape reads width, height, depth, layers, faces, levels. A description with "levels": 0
  // still expects 1, the level that is stored. A "block" entry in the description is what makes
  // expectKtxCases expect a compressed image, so a block format must have one. The trailing true
  // of BGRA8 swaps bytes 0 and 2 of each expected pixel before comparing, since the image holds R,
  // G, B, A.
  const std::vector<KtxCase> cases = {
      {"RGBA8 8x8, 3 levels", R"("glType": 5121, "glTypeSize": 1, "glFormat": 6408, "glInternalFormat": 32856,
        "width": 8, "height": 8, "levels": 3, "pixelBytes": 4)",
       {8, 8, 1, 1, 1, 3}, pixel::rgba, 4, SampleType::u8, false, Origin::topLeft},
      {"RGB8 5x3 big-endian, rows padded, 2 levels", R"("endian": "big", "glType": 5121, "glTypeSize": 1,
        "glFormat": 6407, "glInternalFormat": 32849, "width": 5, "height": 3, "levels": 2, "pixelBytes": 3)",
       {5, 3, 1, 1, 1, 2}, pixel::rgb, 3, SampleType::u8, false, Origin::topLeft},
      {"sRGB8 alpha8 bottom row first", R"("glType": 5121, "glTypeSize": 1, "glFormat": 6408,
        "glInternalFormat": 35907, "width": 3, "height": 2, "levels": 1, "pixelBytes": 4, "orientation": "S=r,T=u")",
       {3, 2, 1, 1, 1, 1}, pixel::rgba, 4, SampleType::u8, true, Origin::bottomLeft},
      {"BGRA8", R"("glType": 5121, "glTypeSize": 1, "glFormat": 32993, "glInternalFormat": 32856,
        "width": 3, "height": 3, "levels": 1, "pixelBytes": 4)",
       {3, 3, 1, 1, 1, 1}, pixel::rgba, 4, SampleType::u8, false, Origin::topLeft, true},
      {"RGBA16F big-endian, levels to generate", R"("endian": "big", "glType": 5131, "glTypeSize": 2,
        "glFormat": 6408, "glInternalFormat": 34842, "width": 4, "height": 4, "levels": 0, "pixelBytes": 8)",
       {4, 4, 1, 1, 1, 1}, pixel::rgba, 4, SampleType::f16, false, Origin::topLeft},
      {"RG16 big-endian 3x1", R"("endian": "big", "glType": 5123, "glTypeSize": 2, "glFormat": 33319,
        "glInternalFormat": 33324, "width": 3, "height": 1, "levels": 2, "pixelBytes": 4)",
       {3, 1, 1, 1, 1, 2}, pixel::rg, 2, SampleType::u16, false, Origin::topLeft},
      {"RGB32F big-endian 3x2", R"("endian": "big", "glType": 5126, "glTypeSize": 4, "glFormat": 6407,
        "glInternalFormat": 34837, "width": 3, "height": 2, "levels": 2, "pixelBytes": 12)",
       {3, 2, 1, 1, 1, 2}, pixel::rgb, 3, SampleType::f32, false, Origin::topLeft},
      {"R8 3D 5x4x3, 3 levels", R"("glType": 5121, "glTypeSize": 1, "glFormat": 6403, "glInternalFormat": 33321,
        "width": 5, "height": 4, "depth": 3, "levels": 3, "pixelBytes": 1)",
       {5, 4, 3, 1, 1, 3}, pixel::red, 1, SampleType::u8, false, Origin::topLeft},
      {"RGBA8 cube map 4x4 big-endian, 3 levels", R"("endian": "big", "glType": 5121, "glTypeSize": 1,
        "glFormat": 6408, "glInternalFormat": 32856, "width": 4, "height": 4, "faces": 6, "levels": 3,
        "pixelBytes": 4)",
       {4, 4, 1, 1, 6, 3}, pixel::rgba, 4, SampleType::u8, false, Origin::topLeft},
      {"BC1 cube map 8x8, 4 levels", R"("glInternalFormat": 33777, "width": 8, "height": 8, "faces": 6,
        "levels": 4, "block": [4, 4, 8])",
       {8, 8, 1, 1, 6, 4}, pixel::dxt1Rgba, 3, SampleType::u8, false, Origin::topLeft},
      {"BC7 array of 3, 16x8, 5 levels, big-endian", R"("endian": "big", "glInternalFormat": 36492,
        "width": 16, "height": 8, "layers": 3, "levels": 5, "block": [4, 4, 16])",
       {16, 8, 1, 3, 1, 5}, pixel::bptc, 4, SampleType::u8, false, Origin::topLeft},
      {"sRGB BC7", R"("glInternalFormat": 36493, "width": 4, "height": 4, "levels": 1, "block": [4, 4, 16])",
       {4, 4, 1, 1, 1, 1}, pixel::srgbBptc, 4, SampleType::u8, true, Origin::topLeft},
      {"ETC2 RGBA cube array of 2, 2 levels", R"("glInternalFormat": 37496, "width": 8, "height": 8,
        "layers": 2, "faces": 6, "levels": 2, "block": [4, 4, 16])",
       {8, 8, 1, 2, 6, 2}, pixel::etc2Rgba, 4, SampleType::u8, false, Origin::topLeft},
      {"ETC2 RGB 12x4, 3 levels", R"("glInternalFormat": 37492, "width": 12, "height": 4, "levels": 3,
        "block": [4, 4, 8])",
       {12, 4, 1, 1, 1, 3}, pixel::etc2Rgb, 3, SampleType::u8, false, Origin::topLeft},
      {"ASTC 6x6 13x7, 2 levels", R"("glInternalFormat": 37812, "width": 13, "height": 7, "levels": 2,
        "block": [6, 6, 16])",
       {13, 7, 1, 1, 1, 2}, pixel::astcFirst + 4, 4, SampleType::u8, false, Origin::topLeft},
      {"sRGB ASTC 12x10", R"("glInternalFormat": 37852, "width": 25, "height": 11, "levels": 1,
        "block": [12, 10, 16])",
       {25, 11, 1, 1, 1, 1}, pixel::srgbAstcFirst + 12, 4, SampleType::u8, true, Origin::topLeft},
  };
  KtxReader reader;
  // The expected bytes are tightly packed, so row padding must be gone after decoding. RGB8 5x3
  // stores rows of 16 bytes but decodes to rows of 15: 45 bytes for level 0 and 6 for the 2x1
  // level 1, 51 in all. A reader that kept the padding would fail the size check before any
  // surface is compared.
  expectKtxCases(reader, 1, cases);
}

// Every refusal gives its reason, whether the header, the key/value data or a level lies.
TEST(KtxReader, ReasonsForEveryRefusal) {
  TempDir dir;
  // 8 x 8 RGBA8, 2 levels, and 8 x 8 BC1 without levels: headers at fixed offsets.
  const Bytes rgba = writeKtx(dir, "rgba.ktx", R"({"version": 1, "glType": 5121, "glTypeSize": 1,
      "glFormat": 6408, "glInternalFormat": 32856, "width": 8, "height": 8, "levels": 2, "pixelBytes": 4})")
                         .file;
  // This base has a block format and a single level: the unknown glInternalFormat is tried on it,
  // and raising its level count to 2 asks for a level 1 that the file does not hold.
  const Bytes bc1 = writeKtx(dir, "bc1.ktx", R"({"version": 1, "glInternalFormat": 33777, "width": 8,
      "height": 8, "levels": 1, "block": [4, 4, 8]})")
                        .file;
  // Reads the low two bytes of the length at offset 60, low byte first, which is enough while the
  // key/value block is shorter than 65536 bytes.
  const uint32_t keyValueBytes = rgba[60] | rgba[61] << 8;
  // The header takes 64 bytes and the key/value block follows it, so this is where level 0's
  // imageSize word lies. The true size is 8 * 8 * 4 = 256, which the case below replaces with 255.
  const size_t level0 = 64 + keyValueBytes;
  Bytes cut = rgba;
  // Levels are stored largest first, so the missing byte belongs to level 1 and the reason must
  // name that level, not level 0.
  cut.resize(cut.size() - 1);
  // The first pair's length word is set to the length of the whole block. As that word itself
  // takes 4 of the block's bytes, the pair would end 4 bytes past it. This needs a block that
  // isn't empty: with length 0, offset 64 would be level 0's imageSize instead.
  Bytes pairPastBlock = patched32(rgba, 64, keyValueBytes);
  // Patches leave the other fields valid, so the reason has to come from the field named. 8 x 8
  // allows four levels (8, 4, 2, 1), so 5 is one too many; the cube map case needs two patches, 6
  // faces and a height of 4 against the width of 8.
  const std::vector<ReasonCase> cases = {
      {"KTX 2 identifier", patched32(rgba, 4, 0x20303220), Error::corrupt, "identifier"},
      {"endianness word", patched32(rgba, 12, 0x01020305), Error::corrupt, "endianness"},
      {"unknown block format", patched32(bc1, 28, 0x1234), Error::unsupported, "0x1234"},
      {"unknown glType", patched32(rgba, 16, 0x1400), Error::unsupported, "0x1400"},
      {"glTypeSize 2 for bytes", patched32(rgba, 20, 2), Error::corrupt, "glTypeSize"},
      {"face count of 5", patched32(rgba, 52, 5), Error::corrupt, "5 faces"},
      {"2^31 layers", patched32(rgba, 48, 1u << 31), Error::overLimit, "layers"},
      {"width 0", patched32(rgba, 36, 0), Error::corrupt, "width 0"},
      {"side beyond 65536", patched32(rgba, 40, 70000), Error::overLimit, "65536"},
      {"5 levels of 8 x 8", patched32(rgba, 56, 5), Error::corrupt, "levels"},
      {"cube map that is not square", patched32(patched32(rgba, 52, 6), 40, 4), Error::corrupt, "cube map"},
      {"key/value block longer than the file", patched32(rgba, 60, 1u << 30), Error::corrupt, "key/value"},
      {"key/value pair past its block", pairPastBlock, Error::corrupt, "key/value pair"},
      {"imageSize that lies", patched32(rgba, level0, 255), Error::corrupt, "imageSize"},
      {"last level one byte short", cut, Error::corrupt, "level 1"},
      {"levels of 2 more than the file holds", patched32(bc1, 56, 2), Error::corrupt, "level 1"},
  };
  KtxReader reader;
  expectReasons(reader, "KTX", cases);
}

// Hostile headers cost no more than the file: a size whose image is beyond the limit is refused
// before anything is allocated.
TEST(KtxReader, HostileSizesAreRefusedBeforeAllocating) {
  // Sanitizers add memory and time of their own, which would break the peak and CPU bounds below.
  if (underSanitizer)
    GTEST_SKIP() << "memory bounds hold in the plain build only";
  TempDir dir;
  Bytes file = writeKtx(dir, "big.ktx", R"({"version": 1, "glType": 5121, "glTypeSize": 1,
      "glFormat": 6408, "glInternalFormat": 32856, "width": 4, "height": 4, "levels": 1, "pixelBytes": 4})")
                   .file;
  // 65536 x 65536 RGBA8 pixels in 2048 layers.
  Bytes hostile = patched32(patched32(patched32(file, 36, 65536), 40, 65536), 48, 2048);
  KtxReader reader;
  // The claimed size is 65536 * 65536 * 4 = 2^34 bytes a layer, 2^45 with 2048 layers. In 32 bits
  // that product wraps to 0 and would pass a limit check, so this also guards the width of the
  // size arithmetic.
  ChildLoad outcome = loadInChild(reader, hostile);
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.loaded);
  // The file still holds just its 4 x 4 pixels, so it is too short as well; overLimit rather than
  // corrupt shows that the limit is tested before the data's length.
  EXPECT_EQ(outcome.error, Error::overLimit);
  EXPECT_LT(outcome.peakMiB, 640);
  EXPECT_LT(outcome.cpuSeconds, 5);
}

// A cube map of two levels with key/value data, cut anywhere: refused.
TEST(KtxReader, RefusesEveryPrefix) {
  TempDir dir;
  KtxReader reader;
  // Width 3 with 3-byte pixels makes the padding matter: rows of 9 bytes are stored as 12, and the
  // 1 x 1 level's 3 bytes as 4. Cuts therefore also fall inside padding, and those prefixes must
  // be refused too.
  expectEveryPrefixRefused(reader, writeKtx(dir, "cut.ktx", R"({"version": 1, "endian": "big", "glType": 5121,
      "glTypeSize": 1, "glFormat": 6407, "glInternalFormat": 32849, "width": 3, "height": 3, "faces": 6,
      "levels": 2, "pixelBytes": 3, "orientation": "S=r,T=u"})")
                                       .file);
}

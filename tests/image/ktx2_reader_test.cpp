#include "cellgl/image/readers/ktx2_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/image/decode.h"
#include "cellgl/image/pixel_format.h"
#include "tests/image/ktx_fixtures.h"
#include "tests/image/reader_outcomes.h"

using namespace cellgl;

namespace {

// Overwrites the 64-bit little-endian field at offset.
Bytes patched64(Bytes file, size_t offset, uint64_t value) {
  file = patched32(std::move(file), offset, uint32_t(value));
  return patched32(std::move(file), offset + 4, uint32_t(value >> 32));
}

// Offsets of the header and of the level index's fields.
constexpr size_t layersAt = 32, facesAt = 36, schemeAt = 44, kvdLengthAt = 60;
constexpr size_t levelAt(int level) { return 80 + 24 * size_t(level); }

}  // namespace

// Files from the test writer, stored as they are and with Zstandard: the level index read level 0
// first while the data lies smallest level first, layers, faces and slices tightly packed, the
// descriptor's transfer function for sRGB, KTXorientation for the row order.
TEST(Ktx2Reader, ReadsWhatTheWriterWrote) {
  const std::vector<KtxCase> cases = {
      {"RGBA8 8x8, 3 levels", R"("vkFormat": 37, "width": 8, "height": 8, "levels": 3, "pixelBytes": 4,
        "dfd": {"transfer": 1})",
       {8, 8, 1, 1, 1, 3}, pixel::rgba, 4, SampleType::u8, false, Origin::topLeft},
      {"RGBA8 with an sRGB descriptor, bottom row first", R"("vkFormat": 43, "width": 3, "height": 5,
        "levels": 2, "pixelBytes": 4, "dfd": {"transfer": 2}, "orientation": "ru")",
       {3, 5, 1, 1, 1, 2}, pixel::rgba, 4, SampleType::u8, true, Origin::bottomLeft},
      {"RGB8 5x3 Zstandard", R"("vkFormat": 23, "width": 5, "height": 3, "levels": 2, "pixelBytes": 3,
        "zstd": true)",
       {5, 3, 1, 1, 1, 2}, pixel::rgb, 3, SampleType::u8, false, Origin::topLeft},
      {"R16F 3D 4x4x4, 3 levels, Zstandard", R"("vkFormat": 76, "typeSize": 2, "width": 4, "height": 4,
        "depth": 4, "levels": 3, "pixelBytes": 2, "zstd": true)",
       {4, 4, 4, 1, 1, 3}, pixel::red, 1, SampleType::f16, false, Origin::topLeft},
      {"RG16 array of 2", R"("vkFormat": 77, "typeSize": 2, "width": 2, "height": 3, "layers": 2, "levels": 1,
        "pixelBytes": 4)",
       {2, 3, 1, 2, 1, 1}, pixel::rg, 2, SampleType::u16, false, Origin::topLeft},
      {"RGBA32F cube map, levels to generate", R"("vkFormat": 109, "typeSize": 4, "width": 2, "height": 2,
        "faces": 6, "levels": 0, "pixelBytes": 16)",
       {2, 2, 1, 1, 6, 1}, pixel::rgba, 4, SampleType::f32, false, Origin::topLeft},
      {"BC7 array of 2, 16x16, 5 levels, Zstandard", R"("vkFormat": 145, "width": 16, "height": 16,
        "layers": 2, "levels": 5, "block": [4, 4, 16], "zstd": true, "dfd": {"transfer": 1})",
       {16, 16, 1, 2, 1, 5}, pixel::bptc, 4, SampleType::u8, false, Origin::topLeft},
      {"BC7 with an sRGB descriptor", R"("vkFormat": 145, "width": 4, "height": 4, "levels": 1,
        "block": [4, 4, 16], "dfd": {"transfer": 2})",
       {4, 4, 1, 1, 1, 1}, pixel::srgbBptc, 4, SampleType::u8, true, Origin::topLeft},
      {"BC1 cube map 8x8, 4 levels, Zstandard", R"("vkFormat": 131, "width": 8, "height": 8, "faces": 6,
        "levels": 4, "block": [4, 4, 8], "zstd": true)",
       {8, 8, 1, 1, 6, 4}, pixel::dxt1Rgb, 3, SampleType::u8, false, Origin::topLeft},
      {"ETC2 RGB8 array of 3, 2 levels", R"("vkFormat": 147, "width": 8, "height": 4, "layers": 3,
        "levels": 2, "block": [4, 4, 8], "orientation": "ru")",
       {8, 4, 1, 3, 1, 2}, pixel::etc2Rgb, 3, SampleType::u8, false, Origin::bottomLeft},
      {"sRGB ETC2 RGBA8 cube array of 2", R"("vkFormat": 152, "width": 4, "height": 4, "layers": 2,
        "faces": 6, "levels": 1, "block": [4, 4, 16])",
       {4, 4, 1, 2, 6, 1}, pixel::etc2SrgbAlpha, 4, SampleType::u8, true, Origin::topLeft},
      {"signed EAC RG11", R"("vkFormat": 156, "width": 8, "height": 8, "levels": 2, "block": [4, 4, 16])",
       {8, 8, 1, 1, 1, 2}, pixel::eacSignedRg11, 2, SampleType::u8, false, Origin::topLeft},
      {"ASTC 8x8 20x12, 2 levels, Zstandard", R"("vkFormat": 171, "width": 20, "height": 12, "levels": 2,
        "block": [8, 8, 16], "zstd": true)",
       {20, 12, 1, 1, 1, 2}, pixel::astcFirst + 7, 4, SampleType::u8, false, Origin::topLeft},
      {"sRGB ASTC 5x4", R"("vkFormat": 160, "width": 9, "height": 9, "levels": 1, "block": [5, 4, 16],
        "dfd": {"transfer": 2})",
       {9, 9, 1, 1, 1, 1}, pixel::srgbAstcFirst + 1, 4, SampleType::u8, true, Origin::topLeft},
  };
  Ktx2Reader reader;
  expectKtxCases(reader, 2, cases);
}

// Formats whose stored samples are not the image's: B, G, R swapped to R, G, B; the packed
// 32-bit formats to floats and 16-bit samples, against numpy's reading of the same words.
TEST(Ktx2Reader, ConvertsSwizzledAndPackedFormats) {
  struct Conversion {
    const char* name;
    uint32_t vkFormat;
    const char* numpy;  // turns the stored bytes s into the image's samples
  };
  const Conversion conversions[] = {
      {"B8G8R8A8", 44, "np.frombuffer(s, np.uint8).reshape(-1, 4)[:, [2, 1, 0, 3]]"},
      {"B8G8R8", 30, "np.frombuffer(s, np.uint8).reshape(-1, 3)[:, ::-1]"},
      // 11 and 10-bit floats are halves with the low mantissa bits cut.
      {"B10G11R11_UFLOAT", 122,
       "np.stack([((w >> 0) & 0x7FF) << 4, ((w >> 11) & 0x7FF) << 4, ((w >> 22) & 0x3FF) << 5], 1)"
       ".astype(np.uint16).view(np.float16).astype(np.float32)"},
      {"E5B9G9R9_UFLOAT", 123,
       "np.stack([np.ldexp(((w >> (9 * i)) & 0x1FF).astype(np.float32), (w >> 27).astype(np.int32) - 24)"
       " for i in range(3)], 1).astype(np.float32)"},
      {"A2B10G10R10_UNORM", 64,
       "np.stack([np.round(((w >> (10 * i)) & 0x3FF) * 65535 / 1023) for i in range(3)]"
       " + [(w >> 30) * 21845], 1).astype(np.uint16)"},
  };
  TempDir dir;
  Ktx2Reader reader;
  for (const Conversion& c : conversions) {
    SCOPED_TRACE(c.name);
    int bytes = c.vkFormat == 30 ? 3 : 4;
    std::string description = "{\"version\": 2, \"vkFormat\": " + std::to_string(c.vkFormat) +
                       ", \"width\": 7, \"height\": 5, \"levels\": 2, \"pixelBytes\": " + std::to_string(bytes) +
                       ", \"seed\": " + std::to_string(c.vkFormat) + "}";
    WrittenKtx written = writeKtx(dir, "packed.ktx2", description);
    std::string script =
        "import sys\nimport numpy as np\ns = open(sys.argv[1], 'rb').read()\n"
        "w = np.frombuffer(s, np.uint8).view(np.uint32) if len(s) % 4 == 0 else None\n"
        "open(sys.argv[2], 'wb').write(np.ascontiguousarray(" + std::string(c.numpy) + ").tobytes())\n";
    std::string command = "/usr/bin/python3 " + shellQuote(dir.write("convert.py", script)) + " " +
                          shellQuote(dir.file("packed.ktx2.raw")) + " " + shellQuote(dir.file("expected.raw"));
    ASSERT_EQ(runCommand(command), 0) << command;
    auto image = decode(reader, written.file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    Bytes expected = readWholeFile(dir.file("expected.raw"));
    ASSERT_EQ(int64_t(expected.size()), image->levelOffset(1) + image->surfaceBytes(1));
    if (image->getSampleType() != SampleType::f32) {
      EXPECT_EQ(Bytes(image->getData(), image->getData() + expected.size()), expected);
      continue;
    }
    // Floats compare by value, any NaN equal to any other (the stored words hold NaNs too).
    for (size_t i = 0; i < expected.size(); i += 4) {
      float got, want;
      std::memcpy(&got, image->getData() + i, 4);
      std::memcpy(&want, expected.data() + i, 4);
      EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << "sample " << i / 4 << ": " << got
                                                                        << ", expected " << want;
    }
  }
}

// Basis Universal content, made here since Debian has no encoder: the header says BasisLZ, or
// vkFormat 0 with a UASTC or ETC1S descriptor. Refused, the reason naming the transcoder.
TEST(Ktx2Reader, RefusesBasisUniversalContent) {
  TempDir dir;
  const std::vector<ReasonCase> cases = {
      {"BasisLZ supercompression",
       writeKtx(dir, "basislz.ktx2", R"({"version": 2, "vkFormat": 0, "width": 8, "height": 8, "levels": 1,
           "block": [4, 4, 8], "scheme": 1, "dfd": {"model": 163}})")
           .file,
       Error::unsupported, "Basis Universal transcoder"},
      {"UASTC descriptor", writeKtx(dir, "uastc.ktx2", R"({"version": 2, "vkFormat": 0, "width": 8, "height": 8,
           "levels": 1, "block": [4, 4, 16], "dfd": {"model": 166}})")
                               .file,
       Error::unsupported, "UASTC content needs a Basis Universal transcoder"},
      {"UASTC with Zstandard", writeKtx(dir, "uastc_zstd.ktx2", R"({"version": 2, "vkFormat": 0, "width": 8,
           "height": 8, "levels": 1, "block": [4, 4, 16], "zstd": true, "dfd": {"model": 166}})")
                                   .file,
       Error::unsupported, "Basis Universal transcoder"},
  };
  Ktx2Reader reader;
  expectReasons(reader, "KTX 2", cases);
}

// Every other refusal gives its reason: the header, the index, a level's extent and length, a
// Zstandard stream that says more than the level holds.
TEST(Ktx2Reader, ReasonsForEveryRefusal) {
  TempDir dir;
  // 8 x 8 RGBA8 with 2 levels, stored and with Zstandard; level 1 lies first in the file.
  const std::string rgba = R"("vkFormat": 37, "width": 8, "height": 8, "levels": 2, "pixelBytes": 4)";
  const Bytes plain = writeKtx(dir, "plain.ktx2", "{\"version\": 2, " + rgba + "}").file;
  const Bytes packed = writeKtx(dir, "zstd.ktx2", "{\"version\": 2, \"zstd\": true, " + rgba + "}").file;
  auto field64 = [](const Bytes& file, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
      v = v << 8 | file[at + size_t(i)];
    return v;
  };
  const uint64_t level0 = field64(plain, levelAt(0)), level1 = field64(plain, levelAt(1));
  // A bomb: 64 MiB of zeros in a stream of a few kilobytes, as level 0 of 256 bytes.
  const std::string bomb = dir.file("bomb.zst");
  ASSERT_EQ(runCommand("head -c 67108864 /dev/zero | zstd -q -19 -c > " + shellQuote(bomb)), 0);
  Bytes bombFile = packed;
  Bytes stream = readWholeFile(bomb);
  const uint64_t bombAt = bombFile.size();
  append(bombFile, stream);
  bombFile = patched64(patched64(bombFile, levelAt(0), bombAt), levelAt(0) + 8, stream.size());
  // 16384 x 8192 RGBA8, one level: 512 MiB, past the default limit, its lengths consistent.
  Bytes huge = patched32(patched32(patched32(packed, 20, 16384), 24, 8192), 40, 1);
  huge = patched64(huge, levelAt(0) + 16, uint64_t(16384) * 8192 * 4);
  Bytes cutStream = packed;
  cutStream = patched64(cutStream, levelAt(0) + 8, field64(packed, levelAt(0) + 8) - 3);

  const std::vector<ReasonCase> cases = {
      {"KTX 1 identifier", patched32(plain, 4, 0xBB313120), Error::corrupt, "identifier"},
      {"vkFormat 1000", patched32(plain, 12, 1000), Error::unsupported, "vkFormat 1000"},
      {"vkFormat 0, no Basis descriptor", patched32(plain, 12, 0), Error::unsupported, "vkFormat 0"},
      {"zlib supercompression", patched32(plain, schemeAt, 3), Error::unsupported, "scheme 3"},
      {"face count of 5", patched32(plain, facesAt, 5), Error::corrupt, "5 faces"},
      {"2^31 layers", patched32(plain, layersAt, 1u << 31), Error::overLimit, "layers"},
      {"key/value data longer than the file", patched32(plain, kvdLengthAt, 1u << 30), Error::corrupt, "key/value"},
      {"level 0 offset past the end", patched64(plain, levelAt(0), plain.size() - 10), Error::corrupt, "level 0"},
      {"level 0 offset near 2^64", patched64(plain, levelAt(0), ~uint64_t(0) - 8), Error::corrupt, "level 0"},
      {"level 0 inside the index", patched64(plain, levelAt(0), 40), Error::corrupt, "level 0"},
      {"levels overlapping", patched64(plain, levelAt(0), level1), Error::corrupt, "overlap"},
      {"levels overlapping by a byte", patched64(plain, levelAt(1), level0 - field64(plain, levelAt(1) + 8) + 1),
       Error::corrupt, "overlap"},
      {"uncompressed length that lies", patched64(plain, levelAt(0) + 16, 255), Error::corrupt, "uncompressed"},
      {"stored length unlike the uncompressed one", patched64(plain, levelAt(1) + 8, 63), Error::corrupt, "level 1"},
      {"Zstandard bomb", bombFile, Error::corrupt, "decompress"},
      {"level beyond maxImageBytes", huge, Error::overLimit, "limit"},
      {"Zstandard stream cut short", cutStream, Error::corrupt, "decompress"},
  };
  Ktx2Reader reader;
  expectReasons(reader, "KTX 2", cases);

  // The bomb and a level beyond the limit cost no more than the level they claim (bounds that
  // hold in the plain build only).
  for (const Bytes* file : {&bombFile, &huge}) {
    if (underSanitizer)
      break;
    ChildLoad outcome = loadInChild(reader, *file);
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_LT(outcome.peakMiB, 640);
    EXPECT_LT(outcome.cpuSeconds, 5);
  }
}

// Arrays of two levels with a descriptor and key/value data, stored and supercompressed, cut
// anywhere: refused.
TEST(Ktx2Reader, RefusesEveryPrefix) {
  TempDir dir;
  Ktx2Reader reader;
  for (const char* zstd : {"false", "true"}) {
    SCOPED_TRACE(zstd);
    expectEveryPrefixRefused(reader, writeKtx(dir, "cut.ktx2", std::string(R"({"version": 2, "vkFormat": 43,
        "width": 4, "height": 4, "layers": 2, "levels": 2, "pixelBytes": 4, "dfd": {"transfer": 2},
        "orientation": "ru", "zstd": )") + zstd + "}")
                                         .file);
  }
}

// Float samples of a file, NaN and infinities among them, to 8 bits: NaN and below 0 give 0,
// above 1 gives 255.
TEST(Ktx2Reader, FloatSamplesToEightBits) {
  TempDir dir;
  const std::string payload = dir.file("floats.raw");
  ASSERT_EQ(runCommand("/usr/bin/python3 -c 'import struct, sys; open(sys.argv[1], \"wb\").write(struct.pack("
                       "\"<4f\", float(\"nan\"), -1.0, 0.5, float(\"inf\")))' " + shellQuote(payload)),
            0);
  WrittenKtx written = writeKtx(dir, "floats.ktx2", R"({"version": 2, "vkFormat": 109, "typeSize": 4, "width": 1,
      "height": 1, "levels": 1, "pixelBytes": 16, "payload": ")" + payload + "\"}");
  DecodeOptions options;
  options.keepDepth = false;
  std::unique_ptr<TextureImage> image(decodeImage(written.file.data(), int(written.file.size()), options));
  ASSERT_NE(image, nullptr) << lastErrorMessage();
  ASSERT_EQ(image->getSampleType(), SampleType::u8);
  EXPECT_EQ(Bytes(image->getData(), image->getData() + 4), (Bytes{0, 0, 128, 255}));
}

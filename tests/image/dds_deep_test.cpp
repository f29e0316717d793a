// DDS surfaces of samples wider than a byte: float, 16-bit and packed formats, with their chains
// and as cube maps, from files built here and compared byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cellgl/image/pixel_format.h"
#include "cellgl/image/readers/dds_reader.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"

using namespace cellgl;

namespace {

// One row drives both sides of a test: dxgiFormat, fourCC and pixelBytes shape the file that gets
// built, and the fields from pixelBytes on are what expectShape() demands of the decoded image.
struct DeepCase {
  const char* name;
  uint32_t dxgiFormat;   // 0: a legacy file
  const char* fourCC;    // of a legacy file: the Direct3D 9 format number as its first byte
  int pixelBytes;
  int components;
  SampleType type;
  int format;
  bool redGreen;
};

// Rows are also picked by position: the tests below use deepCases[0], [2], [6] and [14], so a row
// inserted above one of these changes what they test. A FourCC such as "$\0\0" is four bytes with
// its terminator, which is exactly what fourCC() copies; '$' is 36, so the field reads 36.
const DeepCase deepCases[] = {
    {"R32G32B32A32_FLOAT", 2, nullptr, 16, 4, SampleType::f32, pixel::rgba, false},
    {"R32G32B32_FLOAT", 6, nullptr, 12, 3, SampleType::f32, pixel::rgb, false},
    {"R16G16B16A16_FLOAT", 10, nullptr, 8, 4, SampleType::f16, pixel::rgba, false},
    {"R16G16B16A16_UNORM", 11, nullptr, 8, 4, SampleType::u16, pixel::rgba, false},
    {"R32G32_FLOAT", 16, nullptr, 8, 2, SampleType::f32, pixel::rg, true},
    {"R10G10B10A2_UNORM", 24, nullptr, 4, 4, SampleType::u16, pixel::rgb10A2, false},
    {"R11G11B10_FLOAT", 26, nullptr, 4, 3, SampleType::f32, pixel::r11G11B10F, false},
    {"R16G16_FLOAT", 34, nullptr, 4, 2, SampleType::f16, pixel::rg, true},
    {"R16G16_UNORM", 35, nullptr, 4, 2, SampleType::u16, pixel::rg, true},
    {"R32_FLOAT", 41, nullptr, 4, 1, SampleType::f32, pixel::red, true},
    {"R16_FLOAT", 54, nullptr, 2, 1, SampleType::f16, pixel::red, true},
    {"R16_UNORM", 56, nullptr, 2, 1, SampleType::u16, pixel::red, true},
    {"R9G9B9E5_SHAREDEXP", 67, nullptr, 4, 3, SampleType::f32, pixel::rgb9E5, false},
    {"A16B16G16R16", 0, "$\0\0", 8, 4, SampleType::u16, pixel::rgba, false},
    {"R16F", 0, "o\0\0", 2, 1, SampleType::f16, pixel::red, true},
    {"G16R16F", 0, "p\0\0", 4, 2, SampleType::f16, pixel::rg, true},
    {"A16B16G16R16F", 0, "q\0\0", 8, 4, SampleType::f16, pixel::rgba, false},
    {"R32F", 0, "r\0\0", 4, 1, SampleType::f32, pixel::red, true},
    {"G32R32F", 0, "s\0\0", 8, 2, SampleType::f32, pixel::rg, true},
    {"A32B32G32R32F", 0, "t\0\0", 16, 4, SampleType::f32, pixel::rgba, false},
};

DdsFields deepFile(const DeepCase& c, uint32_t w, uint32_t h, uint32_t mips, Bytes data) {
  if (c.dxgiFormat != 0)
    return dx10(c.dxgiFormat, w, h, mips, std::move(data));
  // The legacy branch leaves pixelFlags at its default, pixelFourCC, so the number in the FourCC
  // field names the format and no masks or bit count are needed.
  DdsFields s;
  s.fourCC = c.fourCC;
  s.width = w;
  s.height = h;
  s.mipMapCount = mips;
  s.data = std::move(data);
  return s;
}

// Checks the description only; the callers compare the bytes. The origin must be topLeft because
// the rows are expected in file order, unflipped.
void expectShape(const TextureImage& image, const DeepCase& c, int levels) {
  EXPECT_EQ(image.getNumComponents(), c.components);
  EXPECT_EQ(image.getSampleType(), c.type);
  EXPECT_EQ(image.getFormat(), c.format);
  EXPECT_EQ(image.getPixelBytes(), c.pixelBytes);
  EXPECT_EQ(image.isRedGreen(), c.redGreen);
  EXPECT_EQ(image.getLevels(), levels);
  EXPECT_EQ(image.getOrigin(), Origin::topLeft);
  EXPECT_FALSE(image.isCompressed());
}

TEST(DdsDeepFormats, EveryFormatKeepsItsChainAsStored) {
  DdsReader reader;
  for (const DeepCase& c : deepCases) {
    SCOPED_TRACE(c.name);
    // 5 x 3, 2 x 1 and 1 x 1, each byte told apart.
    size_t bytes = size_t(c.pixelBytes) * (15 + 2 + 1);
    Bytes data = counting(bytes, 3);
    auto image = decode(reader, ddsFile(deepFile(c, 5, 3, 3, data)));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    expectShape(*image, c, 3);
    EXPECT_EQ(Bytes(image->getData(), image->getData() + bytes), data);
    // Level 2 must start right after the 15 + 2 pixels of the levels before it, for example at
    // byte 12 x 17 = 204 for R32G32B32_FLOAT, so a gap or padding between levels fails here.
    EXPECT_EQ(image->surface(2) - image->getData(), c.pixelBytes * 17);
  }
}

TEST(DdsDeepFormats, ShortChainsPitchAndTruncation) {
  DdsReader reader;
  const DeepCase& half = deepCases[2];  // R16G16B16A16_FLOAT
  // Levels of 4 x 4, 2 x 2 and 1 x 1 pixels at 8 bytes each. Level 0 ends at byte 128 and level 1
  // at 160, so the cut at 8 x 18 = 144 falls inside level 1.
  Bytes chain = counting(8 * (16 + 4 + 1));
  // A chain cut inside level 1 keeps level 0 only.
  auto cut = decode(reader, ddsFile(deepFile(half, 4, 4, 3, Bytes(chain.begin(), chain.begin() + 8 * 18))));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->getLevels(), 1);
  EXPECT_EQ(Bytes(cut->getData(), cut->getData() + 8 * 16), Bytes(chain.begin(), chain.begin() + 8 * 16));
  // A stated pitch wider than the row: the padding is left out.
  Bytes rows = counting(2 * 24);
  DdsFields padded = deepFile(half, 2, 2, 1, rows);
  padded.pitch = 24;
  // The pitch field counts only with this flag set. A row is 2 x 8 = 16 bytes, so a pitch of 24
  // leaves 8 bytes of padding, and the pixels sit at bytes 0 to 15 and 24 to 39.
  padded.flags |= dds::flagPitch;
  auto image = decode(reader, ddsFile(padded));
  ASSERT_NE(image, nullptr);
  Bytes expected(rows.begin(), rows.begin() + 16);
  expected.insert(expected.end(), rows.begin() + 24, rows.begin() + 40);
  EXPECT_EQ(Bytes(image->getData(), image->getData() + 32), expected);
  // The first case holds 127 of the 128 bytes level 0 needs. The second holds no data at all and
  // must still report overLimit, so the size limit has to be checked before the length of the
  // data.
  const std::vector<ReasonCase> cases = {
      {"top level cut short", ddsFile(deepFile(half, 4, 4, 1, counting(8 * 16 - 1))), Error::corrupt, "past the end"},
      {"beyond the limit", ddsFile(deepFile(deepCases[0], 65536, 65536, 1, {})), Error::overLimit, "beyond"},
  };
  expectReasons(reader, "DDS", cases);
}

TEST(DdsDeepFormats, CubeMapsOfEveryFaceAndLevel) {
  DdsReader reader;
  for (const DeepCase& c : {deepCases[0], deepCases[6], deepCases[14]}) {
    SCOPED_TRACE(c.name);
    // Each face is stored with its whole chain, 2 x 2 and then 1 x 1, before the next face starts:
    // 5 pixels, or 80 bytes for the 16-byte format.
    const size_t faceBytes = size_t(c.pixelBytes) * (4 + 1);
    DdsFields cube = deepFile(c, 2, 2, 2, counting(faceBytes * 6, 1));
    // Both ways of naming a cube map are set, since the cases mix DX10 and legacy files: the caps
    // and six face bits for the legacy one, miscFlag for DX10. ddsFile() writes miscFlag only into
    // a DX10 extension.
    cube.caps = 0x1008 | 0x400000;
    cube.caps2 = dds::caps2CubeMap | 0xFC00;
    cube.miscFlag = dds::miscTextureCube;
    Bytes file = ddsFile(cube);
    auto memory = memoryFile(file);
    TextureImage* faces[6] = {};
    ASSERT_TRUE(reader.loadCubemap(memory.get(), faces)) << lastErrorMessage();
    for (int i = 0; i < 6; ++i) {
      // loadCubemap() hands over raw pointers, so each face is put under an owner before anything
      // is checked on it.
      std::unique_ptr<TextureImage> face(faces[i]);
      ASSERT_NE(face, nullptr);
      expectShape(*face, c, 2);
      EXPECT_EQ(Bytes(face->getData(), face->getData() + faceBytes),
                Bytes(cube.data.begin() + long(faceBytes * i), cube.data.begin() + long(faceBytes * (i + 1))));
    }
  }
}

}  // namespace

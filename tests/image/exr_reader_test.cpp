/*
 * Checks what ExrReader decodes and what it refuses, with files from two sources. Small
 * uncompressed files are assembled in memory from an ExrFields, so that a test can falsify one
 * header field or leave out the pixel data; exrFile turns the fields into bytes for the reader.
 * Compressed, tiled, mipmapped and two-part files come from oiiotool, whose own decoding of the
 * same file usually serves as the reference. Refusals are matched by error code and reason, and
 * oversized pictures are claimed by the header alone, so the inputs stay small.
 */
#include "cellgl/image/readers/exr_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "tests/image/float_reference.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

void putName(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// The size written is the value's true length, so a lying size has to be patched into the finished
// bytes. A value of the wrong length for its type, such as a box2i of 48 bytes, can be passed
// directly.
void attribute(Bytes& out, const std::string& name, const std::string& type, const Bytes& value) {
  putName(out, name);
  putName(out, type);
  put32(out, uint32_t(value.size()));
  append(out, value);
}

Bytes box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Bytes b;
  for (int32_t v : {x0, y0, x1, y1})
    put32(b, uint32_t(v));
  return b;
}

Bytes floatBytes(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Bytes b;
  put32(b, bits);
  return b;
}

// A small OpenEXR file written here, uncompressed: one scanline a chunk, or tiles when tileSize
// is above 0. Channels in the file's (alphabetical) order with their pixel types (0 UINT, 1 HALF,
// 2 FLOAT); samples holds each line's samples, channel after channel, as the file stores them.
struct ExrFields {
  std::vector<std::pair<std::string, int>> channels = {{"Y", 2}};
  // Left, top, right and bottom, with the last column and row included: all zeros is one pixel,
  // and setting only window[2] to 2 makes a row of three.
  int32_t window[4] = {0, 0, 0, 0};
  uint32_t tileSize = 0;
  // Flag bits share this word with the version number, which is how a test marks deep data;
  // exrFile adds the tile flag itself.
  uint32_t version = 2;
  // The number of entries alone sets the length of the offset table, whatever the window says.
  // Clearing it gives a header that promises pixels with no table behind it.
  std::vector<Bytes> lines;  // the data of each chunk
  std::string type;          // the type attribute, when set
  int compression = 0;
  Bytes extra;               // more attributes, whole, before the end of the header
};

// Nothing is checked for consistency: contradictory fields go into the file as they are, which the
// refusal tests depend on.
Bytes exrFile(const ExrFields& s) {
  Bytes out;
  put32(out, 20000630);
  put32(out, s.version | (s.tileSize > 0 ? 0x200u : 0));
  Bytes list;
  for (const auto& c : s.channels) {
    putName(list, c.first);
    put32(list, uint32_t(c.second));
    // One word for the linearity flag and its reserved bytes, then a sampling of 1 in x and in y,
    // meaning a sample for each pixel.
    put32(list, 0);
    put32(list, 1);
    put32(list, 1);
  }
  list.push_back(0);
  attribute(out, "channels", "chlist", list);
  attribute(out, "compression", "compression", {static_cast<unsigned char>(s.compression)});
  attribute(out, "dataWindow", "box2i", box(s.window[0], s.window[1], s.window[2], s.window[3]));
  attribute(out, "displayWindow", "box2i", box(s.window[0], s.window[1], s.window[2], s.window[3]));
  attribute(out, "lineOrder", "lineOrder", {0});
  attribute(out, "pixelAspectRatio", "float", floatBytes(1));
  Bytes center = floatBytes(0);
  append(center, floatBytes(0));
  attribute(out, "screenWindowCenter", "v2f", center);
  attribute(out, "screenWindowWidth", "float", floatBytes(1));
  if (s.tileSize > 0) {
    Bytes tiles;
    put32(tiles, s.tileSize);
    put32(tiles, s.tileSize);
    tiles.push_back(0);
    attribute(out, "tiles", "tiledesc", tiles);
  }
  if (!s.type.empty())
    attribute(out, "type", "string", Bytes(s.type.begin(), s.type.end()));
  append(out, s.extra);
  out.push_back(0);
  // Offsets count from the start of the file, so the first chunk lies behind the whole table of 8
  // bytes an entry. Each chunk then takes 8 bytes for its line number and size, plus its data.
  uint64_t offset = out.size() + 8 * s.lines.size();
  for (const Bytes& line : s.lines) {
    put32(out, uint32_t(offset));
    put32(out, uint32_t(offset >> 32));
    offset += 8 + line.size();
  }
  for (size_t y = 0; y < s.lines.size(); ++y) {
    put32(out, uint32_t(s.window[1] + int32_t(y)));
    put32(out, uint32_t(s.lines[y].size()));
    append(out, s.lines[y]);
  }
  return out;
}

TEST(ExrReader, UintSamplesBecomeFloatsOfTheirValue) {
  ExrFields fields;
  fields.channels = {{"Y", 0}};
  fields.window[2] = 2;
  Bytes line;
  // The larger two have no exact float: 123456789 becomes 123456792 and 4294967295 becomes
  // 4294967296. The expected literals round the same way, so they can be compared exactly.
  for (uint32_t v : {0u, 123456789u, 4294967295u})
    put32(line, v);
  fields.lines = {line};
  ExrReader reader;
  auto image = decode(reader, exrFile(fields));
  ASSERT_NE(image, nullptr) << lastErrorMessage();
  EXPECT_EQ(image->getSampleType(), SampleType::f32);
  EXPECT_EQ(image->getNumComponents(), 1);
  EXPECT_EQ(image->getFormat(), pixel::luminance);
  const float* samples = reinterpret_cast<const float*>(image->getData());
  EXPECT_EQ(std::vector<float>(samples, samples + 3), (std::vector<float>{0.0f, 123456789.0f, 4294967295.0f}));
}

TEST(ExrReader, RefusesBrokenAndHostileFilesWithTheirReasons) {
  ExrFields good;
  good.window[2] = 1;
  Bytes line;
  append(line, floatBytes(1));
  append(line, floatBytes(2));
  good.lines = {line};
  // Changes a copy of the good file's fields, so a case differs from a readable file only by its
  // own change.
  auto with = [&](auto change) {
    ExrFields s = good;
    change(s);
    return exrFile(s);
  };
  Bytes whole = exrFile(good);
  Bytes hugeAttribute = whole;
  // The size of the channel list, 8 + "channels\0chlist\0" in: claims 2 GiB.
  hugeAttribute[8 + 16] = 0xFF;
  hugeAttribute[8 + 17] = 0xFF;
  hugeAttribute[8 + 18] = 0xFF;
  hugeAttribute[8 + 19] = 0x7F;
  const std::vector<ReasonCase> cases = {
      {"no magic", Bytes(whole.begin() + 1, whole.end()), Error::corrupt, "magic"},
      {"header cut short", Bytes(whole.begin(), whole.begin() + 60), Error::corrupt, "cut short"},
      {"attribute past the end", hugeAttribute, Error::corrupt, "past the end"},
      // OpenEXR reads 16 bytes of a box2i whatever its size says, and the rest out of step.
      {"a box2i of 48 bytes", with([](ExrFields& s) { attribute(s.extra, "crop", "box2i", Bytes(48)); }),
       Error::corrupt, "type box2i in 48 bytes"},
      {"a channel list ending early", with([](ExrFields& s) {
         // Z takes 2 bytes of name and 16 of fields, and the zero after them ends the list at byte
         // 19. The attribute is 21 bytes long, so the two nines are left over.
         attribute(s.extra, "more", "chlist", {'Z', 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 9, 9});
       }),
       Error::corrupt, "type chlist"},
      {"no colour or grey channel", with([](ExrFields& s) { s.channels = {{"Z", 2}}; }), Error::unsupported,
       "no R, G, B or Y"},
      {"deep data", with([](ExrFields& s) { s.version = 2 | 0x800; }), Error::unsupported, "deep"},
      {"unknown compression", with([](ExrFields& s) { s.compression = 42; }), Error::corrupt, "compression 42"},
      {"empty data window", with([](ExrFields& s) { s.window[2] = -1; }), Error::corrupt, "data window"},
      {"a chunk cut short", Bytes(whole.begin(), whole.end() - 3), Error::corrupt, "EXR"},
      // 2^30 pixels of one float channel: 4 GiB.
      {"data window of 2^30 pixels", with([](ExrFields& s) {
         // At one line a chunk, 32768 rows need a table of 32768 offsets, or 256 KiB, and the file
         // holds none of it.
         s.window[2] = 32767;
         s.window[3] = 32767;
         s.lines.clear();
       }),
       Error::corrupt, "offset tables"},
      {"2^28 tiles", with([](ExrFields& s) {
         // 16384 x 16384 tiles of one pixel would need 2^28 offsets of 8 bytes, a table of 2 GiB.
         s.window[2] = 16383;
         s.window[3] = 16383;
         s.tileSize = 1;
         s.lines.clear();
       }),
       Error::corrupt, "offset tables"},
      // One row of 2^24 floats, but PXR24 decodes blocks of 16 rows: 1 GiB the library would hold.
      {"scanline blocks beyond the limit", with([](ExrFields& s) {
         s.window[2] = (1 << 24) - 1;
         s.compression = 5;
         // The single row needs one chunk, so one entry makes the offset table complete and the
         // refusal comes from the block size instead.
         s.lines = {Bytes(8)};
       }),
       Error::overLimit, "scanline blocks"},
      {"one tile beyond the limit", with([](ExrFields& s) {
         // The window is still two pixels, but one whole tile is 2^28 floats, or 1 GiB.
         s.tileSize = 16384;
         s.lines = {Bytes(8)};
       }),
       Error::overLimit, "tiles"},
  };
  ExrReader reader;
  expectReasons(reader, "EXR", cases);
}

TEST(ExrReader, HostileFilesStayWithinBounds) {
  ExrReader reader;
  // 2^30 pixels with an offset table that fits: the size is refused before any pixel is read.
  ExrFields large;
  large.window[2] = 32767;
  large.window[3] = 32767;
  large.compression = 9;  // 256 lines a chunk: 128 chunks
  // 32768 rows / 256 = 128 chunks. Empty ones complete the table, so the error is overLimit here
  // and not the corrupt of a missing table.
  large.lines.assign(128, Bytes());
  expectBounded(reader, "data window of 2^30 pixels", exrFile(large), false, Error::overLimit);
  ExrFields tiles;
  // 65536 x 65536 is 2^32 tiles, a count that would wrap to 0 in 32 bits.
  tiles.window[2] = 65535;
  tiles.window[3] = 65535;
  tiles.tileSize = 1;
  expectBounded(reader, "2^32 tiles", exrFile(tiles), false, Error::corrupt);
}

struct OiioCase {
  const char* name;
  int channels;         // of the source picture: 1 or 3
  const char* options;  // oiiotool's, between the source and the output's name
  // Differs from channels where the options add an alpha: 1 becomes 2 and 3 becomes 4.
  int components;
  SampleType type;
};

TEST(ExrReader, FilesWrittenByOiiotoolMatchItsDecoding) {
  TempDir temp;
  // In the two-part file the second part is the picture doubled, so decoding the wrong part would
  // show in the samples.
  const OiioCase cases[] = {
      {"half RGB, ZIP scanlines", 3, "-d half --compression zip -o", 3, SampleType::f16},
      {"float RGBA, PIZ tiles", 3, "--ch R,G,B,A=0.25 -d float --tile 16 16 --compression piz -o", 4, SampleType::f32},
      {"half RGBA, DWAA", 3, "--ch R,G,B,A=0.5 -d half --compression dwaa -o", 4, SampleType::f16},
      {"float RGB, DWAA tiles", 3, "-d float --tile 32 8 --compression dwaa -o", 3, SampleType::f32},
      {"half Y, PIZ", 1, "-d half --compression piz -o", 1, SampleType::f16},
      {"float Y, ZIP tiles", 1, "-d float --tile 16 16 --compression zip -o", 1, SampleType::f32},
      {"half Y and A, no compression", 1, "--ch Y,A=0.75 -d half --compression none -o", 2, SampleType::f16},
      {"half RGB, mipmapped tiles", 3, "-d half --compression zip -otex", 3, SampleType::f16},
      {"two parts: the first", 3, "-d half --dup --mulc 2 --siappend -o", 3, SampleType::f16},
  };
  ExrReader reader;
  for (const OiioCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither 16 nor 32 x 8 tiles divide 37 x 21, so edge tiles are partial. Samples span about
    // -1.44 to 336, negative values included and well within the range of a half.
    FloatPicture source =
        makePicture(37, 21, c.channels, [](int x, int y, int i) { return std::pow(2.0, (x - y + 3 * i) / 5.0) - 1.5; });
    std::string pfm = writePfm(temp, "source.pfm", source);
    std::string exr = temp.file("picture.exr");
    ASSERT_EQ(runCommand("oiiotool " + shellQuote(pfm) + " " + c.options + " " + shellQuote(exr)), 0);
    // DWAA is lossy and halves round, so the samples are compared with the file's content and not
    // with source.
    FloatPicture reference = oiioDecode(temp, exr);
    auto image = decode(reader, readWholeFile(exr));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->getSampleType(), c.type);
    EXPECT_EQ(image->getOrigin(), Origin::topLeft);
    EXPECT_EQ(image->getFormat() == pixel::luminance || image->getFormat() == pixel::luminanceAlpha, c.channels == 1);
    FloatPicture decoded = pictureOf(*image);
    expectNear(decoded, reference, printPrecision);
  }
}

TEST(ExrReader, DecodesTheDataWindowAndNotesAnOffsetDisplayWindow) {
  TempDir temp;
  // Eighths up to 59 / 8 = 7.375 are exact in a float, which lets the comparison below use no
  // tolerance.
  FloatPicture source = makePicture(5, 4, 3, [](int x, int y, int c) { return (15 * y + 3 * x + c) / 8.0; });
  std::string pfm = writePfm(temp, "source.pfm", source);
  std::string exr = temp.file("offset.exr");
  ASSERT_EQ(runCommand("oiiotool " + shellQuote(pfm) + " --origin +2+3 --fullsize 16x16+0+0 -d float -o " +
                       shellQuote(exr)),
            0);
  // Static, so that the lambda can reach it without a capture and still convert to a plain
  // function pointer.
  static std::string noted;
  setMessageHandler([](MessageKind, const char* text) { noted += text; });
  ExrReader reader;
  auto image = decode(reader, readWholeFile(exr));
  // Removed before the first ASSERT, whose early return would otherwise leave the handler
  // installed for later tests.
  setMessageHandler(nullptr);
  ASSERT_NE(image, nullptr) << lastErrorMessage();
  expectNear(pictureOf(*image), source, exactly);
  EXPECT_NE(noted.find("display window (0, 0)-(15, 15) differs from the data window (2, 3)-(6, 6)"),
            std::string::npos)
      << noted;
}

TEST(ExrReader, UintFilesFromOiiotoolHoldTheirIntegers) {
  TempDir temp;
  // Samples reach 35 / 40 = 0.875, which oiiotool scales to the full 32-bit range, about 3.76
  // billion, far beyond the 2^24 up to which floats hold each integer.
  FloatPicture source = makePicture(4, 3, 3, [](int x, int y, int c) { return (12 * y + 3 * x + c) / 40.0; });
  std::string pfm = writePfm(temp, "source.pfm", source);
  std::string exr = temp.file("uint.exr");
  ASSERT_EQ(runCommand("oiiotool " + shellQuote(pfm) + " -d uint32 --compression zip -o " + shellQuote(exr)), 0);
  FloatPicture reference = oiioDecode(temp, exr);
  ExrReader reader;
  auto image = decode(reader, readWholeFile(exr));
  ASSERT_NE(image, nullptr) << lastErrorMessage();
  EXPECT_EQ(image->getSampleType(), SampleType::f32);
  // The float nearest each integer.
  expectNear(pictureOf(*image), reference, [](const FloatPicture& p, int x, int y) {
    // Rounding to a float errs by at most about 6e-8 of the value, within 1e-7. Channel 2 is the
    // largest of its pixel and keeps the tolerance above zero at (0, 0), where channel 0 is 0.
    return std::fabs(p.at(x, y, 0)) * 1e-7f + std::fabs(p.at(x, y, 2)) * 1e-7f;
  });
}

}  // namespace

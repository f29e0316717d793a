/*
 * Checks the ASTC reader against files that astcenc itself compresses and against headers built by
 * hand. Python with Pillow draws a noise picture, astcenc turns it into a .astc file, and the
 * decoded image must report the size and format of that file and hold its blocks unchanged. The
 * same kind of file is then cut at every length to see it refused. The handmade headers each carry
 * one defect, and the reader must answer with the matching error and a telling word in its
 * message. Both external programs must be installed for the first two tests.
 */
#include "cellgl/image/readers/astc_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/image/pixel_format.h"
#include "tests/image/reader_outcomes.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// A header of astcenc's form: magic, block size, image size in 3-byte fields.
Bytes astcHeader(int bw, int bh, int bd, int w, int h, int d) {
  // With the nine size bytes pushed below this makes 16 bytes, the offset at which the tests
  // expect the blocks to start.
  Bytes out = {0x13, 0xAB, 0xA1, 0x5C, uint8_t(bw), uint8_t(bh), uint8_t(bd)};
  for (int side : {w, h, d}) {
    // Low byte first: a side of 70000 is 0x11170 and goes out as 0x70, 0x11, 0x01.
    out.push_back(uint8_t(side));
    out.push_back(uint8_t(side >> 8));
    out.push_back(uint8_t(side >> 16));
  }
  return out;
}

// A noise PNG of w x h made by Pillow, compressed by astcenc at the block size; the .astc bytes.
Bytes astcencFile(const TempDir& dir, int w, int h, const std::string& block) {
  std::string png = dir.file("source.png"), astc = dir.file("out.astc");
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::string make = "/usr/bin/python3 -c 'import sys, random\nfrom PIL import Image\nrandom.seed(7)\n"
                     "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
                     "Image.frombytes(\"RGBA\", (w, h), bytes(random.getrandbits(8) for _ in range(w * h * 4)))"
                     ".save(sys.argv[1])' " +
                     shellQuote(png) + " " + std::to_string(w) + " " + std::to_string(h);
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value. After a failed command the function goes on to read the file, so callers check the size
  // they get.
  EXPECT_EQ(runCommand(make), 0) << make;
  std::string compress = "astcenc -cl " + shellQuote(png) + " " + shellQuote(astc) + " " + block + " -fastest -silent";
  EXPECT_EQ(runCommand(compress + " >/dev/null"), 0) << compress;
  return readWholeFile(astc);
}

}  // namespace

// astcenc's files of several block sizes: the header's size and block size give the format, the
// blocks are the file's after its header, linear, top row first.
TEST(AstcReader, ReadsAstcencFiles) {
  struct Case {
    int width, height;
    const char* block;
    int format;
  };
  // The sizes are mostly no multiple of the block, so the last column and row of blocks are only
  // partly filled: 13 x 7 at 5x4 takes 3 x 2 blocks, 96 bytes.
  const Case cases[] = {
      {16, 16, "4x4", pixel::astcFirst},       {13, 7, "5x4", pixel::astcFirst + 1},
      {30, 20, "6x6", pixel::astcFirst + 4},   {17, 9, "8x5", pixel::astcFirst + 5},
      {40, 24, "10x8", pixel::astcFirst + 10}, {25, 25, "12x12", pixel::astcLast},
  };
  TempDir dir;
  AstcReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Bytes file = astcencFile(dir, c.width, c.height, c.block);
    ASSERT_GT(file.size(), 16u);
    auto image = decode(reader, file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_TRUE(image->isCompressed());
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_EQ(image->getWidth(), c.width);
    EXPECT_EQ(image->getHeight(), c.height);
    EXPECT_EQ(image->getLevels(), 1);
    EXPECT_FALSE(image->isSrgb());
    EXPECT_EQ(image->getOrigin(), Origin::topLeft);
    // Must stop the test on a mismatch, since the next line reads this many bytes from the image's
    // memory.
    ASSERT_EQ(image->surfaceBytes(0), int64_t(file.size() - 16));
    EXPECT_EQ(Bytes(image->getData(), image->getData() + file.size() - 16), Bytes(file.begin() + 16, file.end()));
  }
}

// An astcenc file cut anywhere: refused.
TEST(AstcReader, RefusesEveryPrefix) {
  TempDir dir;
  Bytes file = astcencFile(dir, 9, 9, "4x4");
  AstcReader reader;
  expectEveryPrefixRefused(reader, file);
}

TEST(AstcReader, ReasonsForEveryRefusal) {
  // Appends whole 16-byte blocks of filler to a header. Enough of them are given that a case fails
  // for its named defect and not for missing data.
  auto file = [](Bytes header, size_t blocks) {
    header.resize(header.size() + 16 * blocks, 0x55);
    return header;
  };
  // The 70000-wide case has a single block yet expects overLimit, so the side is judged before the
  // data's length. In the last case 7 x 6 at 6x6 needs two blocks, 32 bytes, and finds 31.
  const std::vector<ReasonCase> cases = {
      {"magic", file(Bytes(16, 0), 1), Error::corrupt, "magic"},
      {"header cut short", Bytes{0x13, 0xAB, 0xA1, 0x5C, 4, 4, 1}, Error::corrupt, "header"},
      {"3D block", file(astcHeader(4, 4, 4, 4, 4, 4), 1), Error::unsupported, "3D blocks"},
      {"block size 7x7", file(astcHeader(7, 7, 1, 7, 7, 1), 1), Error::unsupported, "7 x 7"},
      {"width 0", file(astcHeader(4, 4, 1, 0, 4, 1), 1), Error::corrupt, "0 x 4"},
      {"two slices of 2D blocks", file(astcHeader(4, 4, 1, 4, 4, 2), 2), Error::unsupported, "slices"},
      {"side beyond 65536", file(astcHeader(4, 4, 1, 70000, 4, 1), 1), Error::overLimit, "65536"},
      {"last block one byte short", [&] { Bytes f = file(astcHeader(6, 6, 1, 7, 6, 1), 2); f.pop_back(); return f; }(),
       Error::corrupt, "blocks"},
  };
  AstcReader reader;
  expectReasons(reader, "ASTC", cases);
}

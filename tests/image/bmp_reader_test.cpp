/*
 * Checks the BMP reader on bitmaps assembled in memory from header fields, masks, colour table and
 * pixel bytes, and on files written by ImageMagick. Small builders fill a BmpFields, a test may
 * then alter single fields, and bmpFile turns the result into the bytes that are decoded. One list
 * of fixtures with their expected samples serves twice: it must decode exactly, and every shorter
 * version of each file must be refused. Another list pairs damaged or unsupported files with the
 * error and a word of the message. The remaining tests cover row widths around the shuffle's block
 * size, the cost of hostile run-length streams and the limits on memory.
 */
#include "cellgl/image/readers/bmp_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "tests/image/conformance_golden.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// The stream goes in as given, so a caller that wants a valid file ends it with 00 01. A pair n, c
// with n above 0 is a run of n pixels of colour c. After a 0 byte, 0 ends the line, 1 ends the
// bitmap, 2 moves by the two bytes that follow, and a count from 3 up takes that many literal
// indices, padded to an even number of bytes.
BmpFields rle8(int width, int height, Bytes stream) {
  BmpFields s;
  s.width = width;
  s.height = height;
  s.bitCount = 8;
  s.compression = 1;
  s.colourTable = rampTable(256);
  s.data = std::move(stream);
  return s;
}

// Starts from the 8-bit form and overrides what differs. Each index is a nibble here, so a literal
// run of three fills two bytes and needs no filler, while a run of five fills three bytes and
// needs one.
BmpFields rle4(int width, int height, Bytes stream) {
  BmpFields s = rle8(width, height, std::move(stream));
  s.bitCount = 4;
  s.compression = 2;
  s.colourTable = rampTable(16);
  return s;
}

// The data must already hold each row's padding to a multiple of 4 bytes; nothing is added here.
// Masks and compression stay at their defaults, which makes it the base for the masked form too.
BmpFields uncompressed(int width, int height, int bitCount, Bytes data, Bytes table = {}) {
  BmpFields s;
  s.width = width;
  s.height = height;
  s.bitCount = bitCount;
  s.data = std::move(data);
  s.colourTable = std::move(table);
  return s;
}

// Masks come in the order red, green, blue and, if there is one, alpha. Compression 3 is plain bit
// fields and 6 is bit fields with alpha; with a 40-byte header it is the 6 that makes room for a
// fourth mask after the header.
BmpFields masked(int width, int height, int bitCount, std::vector<uint32_t> masks, Bytes data,
                 uint32_t infoSize = 124, uint32_t compression = 3) {
  BmpFields s = uncompressed(width, height, bitCount, std::move(data));
  s.masks = std::move(masks);
  s.infoSize = infoSize;
  s.compression = compression;
  return s;
}

// Works on its own copy, so the fields passed in can be used again with another header size.
BmpFields withHeader(BmpFields s, uint32_t infoSize) {
  s.infoSize = infoSize;
  return s;
}

// Same bytes as black, but used for pixels that no run-length code placed, where black stands for
// a clear bit of a 1-bit image.
const Bytes zero3 = {0, 0, 0};
const Bytes black = {0, 0, 0};
const Bytes white = {255, 255, 255};

// Expected samples start with the row stored first, which is the bottom one, unless the height is
// negative. Each entry gives a name, the file, width, height, components per pixel and those
// samples in R, G, B, A order.
std::vector<DecodeCase> decodeCases() {
  BmpFields topDown = uncompressed(1, 2, 8, {1, 0, 0, 0, 2, 0, 0, 0}, rampTable(256));
  // Set after building, because the two rows are stored as 1 then 2 and only the sign makes the
  // file top-down. The expected result is 2 then 1.
  topDown.height = -2;
  BmpFields fewColours = uncompressed(2, 1, 8, {200, 1, 0, 0}, rampTable(256));
  // The file still holds all 256 entries and a pixel uses index 200. A reader that believed the
  // count of 2 would look for the pixels inside the table.
  fewColours.clrUsed = 2;
  BmpFields gapBeforeData = uncompressed(1, 1, 24, {1, 2, 3, 0});
  // The headers end at byte 54, so 26 bytes lie between them and the pixels.
  gapBeforeData.offBits = 80;
  // The 1-bit table holds red and green: it is not used, set bits are white.
  Bytes redGreen = {0, 0, 255, 0, 0, 255, 0, 0};
  // Here the table really has two entries and the pixels follow directly, the opposite of the
  // fewColours case: with this header the count has to be believed.
  BmpFields v4FewColours = withHeader(uncompressed(2, 1, 8, {1, 0, 0, 0}, rampTable(2)), 108);
  v4FewColours.clrUsed = 2;
  // Two pixels of index 2, one of index 0, then the end of the bitmap, which uses the first and
  // last entry of a table of three.
  BmpFields v5Rle = withHeader(rle8(3, 1, {0x02, 0x02, 0x01, 0x00, 0x00, 0x01}), 124);
  v5Rle.colourTable = rampTable(3);
  v5Rle.clrUsed = 3;
  // Cases take the first three masks or all four from this array, so the same pixel bytes can be
  // read with and without alpha.
  const uint32_t argb[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  BmpFields v5Gap = withHeader(uncompressed(1, 1, 24, {1, 2, 3, 0}), 124);
  v5Gap.offBits = 14 + 124 + 20;
  // Narrow channels are widened by repeating their top bits below. In the 5-6-5 case 0x1234 splits
  // into red 2, green 17 and blue 20: red is 2 << 3 = 16, green 17 << 2 | 17 >> 4 = 69, blue 20 <<
  // 3 | 20 >> 2 = 165. Wide channels lose their low bits: a 10-bit 0x200 becomes 0x80. In the RLE8
  // delta to the right, one pixel lands at x 0, the move by 2 goes from x 1 to x 3, and the next
  // pixel lands there, so x 1, 2 and 4 stay zero.
  return {
      {"version 5 header, 24-bit", bmpFile(withHeader(uncompressed(2, 1, 24, {1, 2, 3, 4, 5, 6, 0, 0}), 124)), 2, 1,
       3, {3, 2, 1, 6, 5, 4}},
      {"version 5 header: pixel data at bfOffBits past a gap", bmpFile(v5Gap), 1, 1, 3, {3, 2, 1}},
      {"version 4 header, 8-bit: biClrUsed entries, then the data",
       bmpFile(v4FewColours), 2, 1, 3, concat({ramp(1), ramp(0)})},
      {"version 5 header, RLE8 with a table of three", bmpFile(v5Rle), 3, 1, 3, concat({ramp(2), ramp(2), ramp(0)})},
      {"16-bit BI_RGB is 5-5-5, channels widened by repeating their bits",
       bmpFile(uncompressed(2, 1, 16, {0xFF, 0x7F, 0x21, 0x04})), 2, 1, 3, {255, 255, 255, 8, 8, 8}},
      {"16-bit 5-6-5 bit fields",
       bmpFile(masked(3, 1, 16, {0xF800, 0x07E0, 0x001F}, {0x1F, 0xF8, 0xE0, 0x07, 0x34, 0x12, 0, 0})), 3, 1, 3,
       {255, 0, 255, 0, 255, 0, 16, 69, 165}},
      {"16-bit 4-4-4-4 bit fields: the alpha mask gives a fourth component",
       bmpFile(masked(1, 1, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x5F, 0x8A, 0, 0}, 108)), 1, 1, 4,
       {170, 85, 255, 136}},
      {"16-bit 1-5-5-5 alpha bit fields after a 40-byte header",
       bmpFile(masked(2, 1, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0x00, 0x80, 0xFF, 0x7F}, 40, 6)), 2, 1, 4,
       {0, 0, 0, 255, 255, 255, 255, 0}},
      {"32-bit bit fields with alpha, as ImageMagick writes them",
       bmpFile(masked(2, 1, 32, {argb, argb + 4}, {1, 2, 3, 4, 5, 6, 7, 0x80})), 2, 1, 4,
       {3, 2, 1, 4, 7, 6, 5, 0x80}},
      {"32-bit bit fields in R, G, B byte order after a 40-byte header, no alpha",
       bmpFile(masked(1, 1, 32, {0xFF, 0xFF00, 0xFF0000}, {1, 2, 3, 9}, 40)), 1, 1, 3, {1, 2, 3}},
      {"32-bit 10-10-10-2: wide channels keep their top 8 bits, 2-bit alpha is repeated",
       bmpFile(masked(1, 1, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, {0xFC, 0x03, 0x04, 0x60}, 108)), 1,
       1, 4, {0x80, 0x40, 0xFF, 85}},
      {"52-byte header: three masks, no alpha",
       bmpFile(masked(1, 1, 32, {argb, argb + 3}, {1, 2, 3, 4}, 52)), 1, 1, 3, {3, 2, 1}},
      {"52-byte header with alpha bit fields: no room for the alpha mask",
       bmpFile(masked(1, 1, 32, {argb, argb + 3}, {1, 2, 3, 4}, 52, 6)), 1, 1, 3, {3, 2, 1}},
      {"56-byte header: four masks",
       bmpFile(masked(1, 1, 32, {argb, argb + 4}, {1, 2, 3, 4}, 56)), 1, 1, 4, {3, 2, 1, 4}},
      {"bit fields stored top-down",
       [] {
         // The first stored row is blue (0x001F) and the second red (0xF800). With the negative
         // height the red row has to come out first.
         BmpFields s = masked(1, 2, 16, {0xF800, 0x07E0, 0x001F}, {0x1F, 0x00, 0, 0, 0x00, 0xF8, 0, 0});
         s.height = -2;
         return bmpFile(s);
       }(),
       1, 2, 3, {255, 0, 0, 0, 0, 255}},
      {"24-bit rows padded to 4, stored first row is row 0",
       bmpFile(uncompressed(3, 2, 24, {0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE,
                                       7, 8, 9, 10, 11, 12, 13, 14, 15, 0xEE, 0xEE, 0xEE})),
       3, 2, 3,
       {0x30, 0x20, 0x10, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13}},
      {"32-bit keeps the fourth byte as alpha",
       bmpFile(uncompressed(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 0x80})), 2, 1, 4,
       {3, 2, 1, 4, 7, 6, 5, 0x80}},
      {"1-bit width 10 reads 4 bytes a row, colour table ignored",
       bmpFile(uncompressed(10, 1, 1, {0x80, 0x40, 0xFF, 0xFF}, redGreen)), 10, 1, 3,
       concat({white, repeat(black, 7), black, white})},
      {"1-bit rows are padded too",
       bmpFile(uncompressed(1, 2, 1, {0x00, 0xAA, 0xAA, 0xAA, 0x80, 0x55, 0x55, 0x55}, redGreen)),
       1, 2, 3, concat({black, white})},
      {"4-bit width 3: two pixel bytes and two padding bytes a row",
       bmpFile(uncompressed(3, 1, 4, {0x12, 0x30, 0xEE, 0xEE}, rampTable(16))), 3, 1, 3,
       concat({ramp(1), ramp(2), ramp(3)})},
      {"8-bit takes 256 table entries whatever biClrUsed says", bmpFile(fewColours), 2, 1, 3,
       concat({ramp(200), ramp(1)})},
      {"8-bit rows padded to 4",
       bmpFile(uncompressed(1, 2, 8, {5, 0xEE, 0xEE, 0xEE, 6, 0xEE, 0xEE, 0xEE}, rampTable(256))),
       1, 2, 3, concat({ramp(5), ramp(6)})},
      {"negative height is a top-down bitmap, loaded the right way up", bmpFile(topDown), 1, 2, 3,
       concat({ramp(2), ramp(1)})},
      {"pixel data starts at bfOffBits", bmpFile(gapBeforeData), 1, 1, 3, {3, 2, 1}},
      {"RLE8 run, end of line, end of bitmap",
       bmpFile(rle8(4, 2, {0x03, 0x05, 0x00, 0x00, 0x00, 0x01})), 4, 2, 3,
       concat({ramp(5), ramp(5), ramp(5), zero3, repeat(zero3, 4)})},
      {"RLE8 absolute run of three with its filler byte",
       bmpFile(rle8(3, 1, {0x00, 0x03, 7, 8, 9, 0x00, 0x00, 0x01})), 3, 1, 3,
       concat({ramp(7), ramp(8), ramp(9)})},
      {"RLE8 delta to the right keeps the pixels placed",
       bmpFile(rle8(5, 1, {0x01, 0x01, 0x00, 0x02, 0x02, 0x00, 0x01, 0x02, 0x00, 0x01})), 5, 1, 3,
       concat({ramp(1), zero3, zero3, ramp(2), zero3})},
      {"RLE8 delta up one row keeps x",
       bmpFile(rle8(3, 2, {0x01, 0x01, 0x00, 0x02, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01})), 3, 2, 3,
       concat({ramp(1), zero3, zero3, zero3, ramp(2), zero3})},
      {"RLE8 runs beyond the row are dropped",
       bmpFile(rle8(2, 1, {0xFF, 0x04, 0x00, 0x05, 1, 2, 3, 4, 5, 0x00, 0x00, 0x01})), 2, 1, 3,
       concat({ramp(4), ramp(4)})},
      {"RLE8 delta past the row drops what follows in it",
       bmpFile(rle8(2, 2, {0x00, 0x02, 0xFF, 0x00, 0x01, 0x09, 0x00, 0x00, 0x01, 0x03,
                           0x00, 0x01})),
       2, 2, 3, concat({zero3, zero3, ramp(3), zero3})},
      {"RLE8 lines beyond the image are ignored",
       bmpFile(rle8(1, 1, {0x01, 0x06, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0x01, 0x07, 0x00,
                           0x00, 0x01, 0x08, 0x00, 0x01})),
       1, 1, 3, ramp(6)},
      {"RLE4 run alternates high and low nibble",
       bmpFile(rle4(5, 1, {0x05, 0x12, 0x00, 0x01})), 5, 1, 3,
       concat({ramp(1), ramp(2), ramp(1), ramp(2), ramp(1)})},
      {"RLE4 absolute run of three reads two bytes and no filler",
       bmpFile(rle4(3, 1, {0x00, 0x03, 0x12, 0x30, 0x00, 0x01})), 3, 1, 3,
       concat({ramp(1), ramp(2), ramp(3)})},
      {"RLE4 absolute run of five reads three bytes and a filler",
       bmpFile(rle4(5, 1, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01})), 5, 1, 3,
       concat({ramp(1), ramp(2), ramp(3), ramp(4), ramp(5)})},
      {"RLE8 over a 24-bit bitmap uses palette entries no table set: zero",
       [] {
         // The run names index 9, but the file has no table at all, so both pixels must come out
         // as zero and not as whatever memory held.
         BmpFields s = rle8(2, 1, {0x02, 0x09, 0x00, 0x01});
         s.bitCount = 24;
         s.colourTable.clear();
         return bmpFile(s);
       }(),
       2, 1, 3, repeat(zero3, 2)},
  };
}

TEST(BmpReader, DecodesFixtures) {
  BmpReader reader;
  expectDecodes(reader, decodeCases());
}

// Rows of every width from 1 to 21 pixels through each byte-shuffle layout (the shuffle works
// on blocks of four pixels and finishes each row one at a time): 24-bit and 32-bit BI_RGB, and
// 32-bit bit fields of whole bytes in two orders, with and without alpha. Each pixel lands
// where it belongs, the rows' padding is skipped, and nothing is written past the image
// (AddressSanitizer watches the block).
TEST(BmpReader, RowsOfEveryWidthAroundTheShuffleBlocks) {
  struct Layout {
    const char* name;
    int bitCount;
    // Ordered red, green, blue, alpha like the masks in the file, while the layout names give the
    // bytes in memory order, lowest byte first.
    std::vector<uint32_t> masks;  // none: BI_RGB
    int components;
  };
  const Layout layouts[] = {
      {"24-bit", 24, {}, 3},
      {"32-bit BI_RGB", 32, {}, 4},
      {"bit fields B, G, R, A", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 4},
      {"bit fields A, B, G, R", 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, 4},
      {"bit fields X, R, G, B without alpha", 32, {0x0000FF00, 0x00FF0000, 0xFF000000, 0}, 3},
  };
  std::vector<DecodeCase> cases;
  // A deque keeps its elements in place when it grows at the end. In a vector the strings would
  // move, and a short string's characters move with it, leaving the cases with dangling pointers.
  std::deque<std::string> names;  // the cases' names point into it
  for (const Layout& layout : layouts) {
    for (int width = 1; width <= 21; ++width) {
      // The second row begins after the first one's padding, so a reader that skips the wrong
      // number of bytes shows up there.
      const int height = 2;
      Bytes data, expected;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // Every pixel gets its own mix of channel values, so a swapped channel or a shifted
          // pixel cannot pass. Pixel 0 is 1, 2, 3, 255; the last pixel at width 21 has i = 41,
          // where blue is 290 and wraps to 34.
          const int i = y * width + x;
          const unsigned char r = static_cast<unsigned char>(i * 3 + 1), g = static_cast<unsigned char>(i * 5 + 2),
                              b = static_cast<unsigned char>(i * 7 + 3), a = static_cast<unsigned char>(255 - i);
          if (layout.bitCount == 24) {
            data.insert(data.end(), {b, g, r});
          } else {
            uint32_t value = 0;
            const unsigned char channel[4] = {r, g, b, a};
            // The conditional makes a temporary vector in both cases, and binding it to a const
            // reference keeps it alive to the end of this block. The fallback masks describe the
            // B, G, R, A byte order of plain 32-bit pixels.
            const std::vector<uint32_t>& masks =
                layout.masks.empty() ? std::vector<uint32_t>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}
                                     : layout.masks;
            for (int c = 0; c < 4; ++c) {
              int shift = 0;
              // Finds the mask's lowest set bit, 16 for 0x00FF0000. The test for zero is what ends
              // the loop on an absent alpha mask.
              while (masks[c] != 0 && ((masks[c] >> shift) & 1) == 0)
                ++shift;
              if (masks[c] != 0)
                value |= uint32_t(channel[c]) << shift;
            }
            // Only the layout without alpha gets here, and its unnamed byte is the lowest one. A
            // new layout with its free byte elsewhere would need this value shifted to it.
            if (masks[3] == 0)  // the byte no mask names holds something
              value |= 0x5A;
            put32(data, value);
          }
          expected.insert(expected.end(), {r, g, b});
          if (layout.components == 4)
            expected.push_back(a);
        }
        // Testing the whole size works because every earlier row already ended on a multiple of 4.
        // A 24-bit row of 5 pixels has 15 bytes and gets one more; 32-bit rows get none.
        while (data.size() % 4 != 0)
          data.push_back(0xEE);
      }
      BmpFields fields = layout.masks.empty() ? uncompressed(width, height, layout.bitCount, data)
                                              : masked(width, height, 32, layout.masks, data);
      names.push_back(std::string(layout.name) + ", " + std::to_string(width) + " wide");
      cases.push_back({names.back().c_str(), bmpFile(fields), width, height, layout.components, expected});
    }
  }
  BmpReader reader;
  expectDecodes(reader, cases);
}

// Each refusal with its reason and a word of its message.
std::vector<ReasonCase> refusedCases() {
  // Three 24-bit pixels are 9 bytes, padded to 12, so two rows take 24 bytes and the file has 78.
  // The cuts below count from these sizes.
  Bytes good = bmpFile(uncompressed(3, 2, 24, Bytes(24, 0x40)));
  // Takes the fields by value, so each change starts from an unspoilt base. The pixel bytes stay
  // as they were, which is how a header comes to claim far more than the file holds.
  auto with = [](BmpFields s, auto change) {
    change(s);
    return bmpFile(s);
  };
  BmpFields base = uncompressed(3, 2, 24, Bytes(24, 0x40));
  BmpFields pal8 = uncompressed(4, 1, 8, {1, 2, 3, 4}, rampTable(256));
  Bytes shortTable = bmpFile(pal8);
  // Each 10-pixel row uses two bytes and two of padding. The case that drops the last two bytes
  // therefore loses padding only, and must still be refused.
  Bytes mono = bmpFile(uncompressed(10, 2, 1, Bytes(8, 0), Bytes(8, 0)));
  // The full table takes 1024 bytes after the 54 of the headers, so this cut leaves it 24 bytes
  // short and drops the pixels as well.
  shortTable.resize(54 + 1000);
  Bytes v5 = bmpFile(withHeader(base, 124));
  // The masks lie at bytes 54 to 65, so the case that keeps 60 bytes ends inside the second mask.
  Bytes masks40 = bmpFile(masked(1, 1, 16, {0xF800, 0x07E0, 0x001F}, {0, 0, 0, 0}, 40));
  const Error corrupt = Error::corrupt, unsupported = Error::unsupported, overLimit = Error::overLimit;
  // Several cases pin the order of the checks. 30000 x 30000 at 24 bits is 2.7 GB and expects
  // overLimit although the data is missing too, while 1000 x 1000 is within the limit and is
  // reported as cut short. The run-length pair does the same with 12000 x 12000 and 2000 x 2000.
  // The most negative height has no positive counterpart in 32 bits, so plain negation of it would
  // overflow.
  return {
      {"empty file", {}, corrupt, "shorter"},
      {"one byte short of the headers", Bytes(good.begin(), good.begin() + 53), corrupt, "shorter"},
      {"headers only", Bytes(good.begin(), good.begin() + 54), corrupt, "offset"},
      {"not BM", with(base, [](BmpFields& s) { s.type = 0x4D43; }), corrupt, "BM"},
      {"OS/2 header of 12 bytes", with(base, [](BmpFields& s) { s.infoSize = 12; }), unsupported, "12"},
      {"OS/2 header of 16 bytes", with(base, [](BmpFields& s) { s.infoSize = 16; }), unsupported, "16"},
      {"OS/2 header of 64 bytes", with(base, [](BmpFields& s) { s.infoSize = 64; }), unsupported, "64"},
      {"version 5 header cut short", Bytes(v5.begin(), v5.begin() + 100), corrupt, "124-byte"},
      {"header of 41 bytes", with(base, [](BmpFields& s) { s.infoSize = 41; }), corrupt, "41"},
      {"two planes", with(base, [](BmpFields& s) { s.planes = 2; }), corrupt, "planes"},
      {"64 bits", with(base, [](BmpFields& s) { s.bitCount = 64; }), unsupported, "64 bits"},
      {"2 bits has no decoder",
       with(base, [](BmpFields& s) { s.bitCount = 2; s.colourTable = rampTable(4); }), unsupported, "2 bits"},
      {"7 bits", with(base, [](BmpFields& s) { s.bitCount = 7; }), corrupt, "7 bits"},
      {"bit fields on 24 bits", with(base, [](BmpFields& s) { s.compression = 3; }), corrupt, "bit fields"},
      {"embedded JPEG", with(base, [](BmpFields& s) { s.compression = 4; }), unsupported, "compression 4"},
      {"embedded PNG", with(base, [](BmpFields& s) { s.compression = 5; }), unsupported, "compression 5"},
      {"mask that is not contiguous", bmpFile(masked(1, 1, 16, {0xF00F, 0x07E0, 0x0010}, {0, 0, 0, 0})), corrupt,
       "contiguous"},
      {"blue mask empty", bmpFile(masked(1, 1, 16, {0xFF00, 0x00FF, 0}, {0, 0, 0, 0})), corrupt, "blue"},
      {"masks that overlap", bmpFile(masked(1, 1, 16, {0xF800, 0x0FE0, 0x001F}, {0, 0, 0, 0})), corrupt, "overlap"},
      {"alpha mask over a colour", bmpFile(masked(1, 1, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF}, {0, 0, 0, 0})), corrupt,
       "overlap"},
      {"16-bit mask beyond 16 bits", bmpFile(masked(1, 1, 16, {0x1F0000, 0x07E0, 0x001F}, {0, 0, 0, 0})), corrupt,
       "beyond 16 bits"},
      {"masks after a 40-byte header cut short",
       Bytes(masks40.begin(), masks40.begin() + 60), corrupt, "masks"},
      {"compression 9", with(base, [](BmpFields& s) { s.compression = 9; }), corrupt, "compression"},
      {"width 0", with(base, [](BmpFields& s) { s.width = 0; }), corrupt, "0 x 2"},
      {"negative width", with(base, [](BmpFields& s) { s.width = -3; }), corrupt, "-3"},
      {"height 0", with(base, [](BmpFields& s) { s.height = 0; }), corrupt, "3 x 0"},
      {"most negative height", with(base, [](BmpFields& s) { s.height = INT32_MIN; }), overLimit, "bytes"},
      {"colour table cut short", shortTable, corrupt, "colour table"},
      {"last row's padding missing", Bytes(good.begin(), good.end() - 1), corrupt, "cut short"},
      {"1-bit row cut short", Bytes(mono.begin(), mono.end() - 2), corrupt, "cut short"},
      {"pixel data offset past the end", with(base, [](BmpFields& s) { s.offBits = 1000; s.data.clear(); }),
       corrupt, "offset"},
      {"pixel data offset that is negative as a signed value",
       [&] {
         Bytes f = good;
         // Bytes 10 to 13 hold the pixel data offset. All ones is -1 when read as signed and would
         // slip under a check that only asks whether the offset is beyond the end.
         f[10] = f[11] = f[12] = f[13] = 0xFF;
         return f;
       }(),
       corrupt, "offset"},
      {"1000 x 1000 24-bit in a few bytes", with(base, [](BmpFields& s) { s.width = 1000; s.height = 1000; }),
       corrupt, "cut short"},
      {"30000 x 30000 24-bit in a few bytes", with(base, [](BmpFields& s) { s.width = 30000; s.height = 30000; }),
       overLimit, "30000 x 30000"},
      {"size that overflows 32 bits",
       with(base, [](BmpFields& s) { s.width = 0x7FFFFFFF; s.height = 0x7FFFFFFF; s.bitCount = 32; }), overLimit,
       "bytes"},
      {"RLE8 2000 x 2000 from a few bytes", bmpFile(rle8(2000, 2000, {0x00, 0x01})), corrupt, "run-length"},
      {"RLE8 12000 x 12000 from a few bytes", bmpFile(rle8(12000, 12000, {0x00, 0x01})), overLimit, "limit"},
      {"RLE8 without end of bitmap", bmpFile(rle8(4, 2, {0x03, 0x05, 0x00, 0x00})), corrupt, "end of bitmap"},
      {"RLE8 cut inside an encoded run", bmpFile(rle8(4, 2, {0x03})), corrupt, "cut short"},
      {"RLE8 cut inside an absolute run", bmpFile(rle8(4, 2, {0x00, 0x04, 1, 2})), corrupt, "cut short"},
      {"RLE8 absolute run without its filler", bmpFile(rle8(4, 2, {0x00, 0x03, 1, 2, 3})), corrupt, "cut short"},
      {"RLE8 cut inside a delta", bmpFile(rle8(4, 2, {0x00, 0x02, 0x01})), corrupt, "cut short"},
      {"RLE4 absolute run without its filler", bmpFile(rle4(4, 2, {0x00, 0x05, 0x12, 0x34, 0x50})), corrupt,
       "cut short"},
      {"run-length bitmap stored top-down", with(rle8(2, 2, {0x00, 0x01}), [](BmpFields& s) { s.height = -2; }),
       corrupt, "top-down"},
  };
}

TEST(BmpReader, RefusesShortLyingAndUnsupportedFilesWithTheirReasons) {
  BmpReader reader;
  expectReasons(reader, "BMP", refusedCases());
}

// Found by fuzzing: rows past the image used to be cleared and stored at every end of line, so
// a wide image and a stream of end-of-line escapes took minutes. Each row is now stored once.
TEST(BmpReader, EndOfLinesPastTheImageCostLittle) {
  // 20000 line ends against an image of one row. A row is 2000000 x 3 bytes, 6 MB, so work on a
  // full row at each line end would touch 120 GB.
  Bytes stream = repeat({0x00, 0x00}, 20000);
  // A run of one pixel and the end of the bitmap. The run comes long after the only row, so it
  // must be dropped and leave no trace in the image.
  append(stream, {0x01, 0x07, 0x00, 0x01});
  // 1 is RLE8 and 2 is RLE4. The escapes mean the same in both, so one stream serves for the two.
  for (uint32_t compression : {1u, 2u}) {
    BmpFields s = compression == 1 ? rle8(2000000, 1, stream) : rle4(2000000, 1, stream);
    BmpReader reader;
    auto image = decode(reader, bmpFile(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 2000000);
    EXPECT_EQ(Bytes(image->getData(), image->getData() + 3), Bytes(3, 0)) << "row 0 holds no pixel";
  }
}

// ImageMagick's default BMP output (the 124-byte header) in the forms it writes: each decodes
// to ImageMagick's own reading of the file, sample for sample.
TEST(BmpReader, FilesMadeByImageMagickMatchItsDecoding) {
  struct Case {
    const char* name;
    // Put into the command unquoted on purpose: the shell has to split it into separate arguments
    // and strip the quotes around the expression.
    const char* options;  // between the generated picture and the output name
    int components;
    int bitCount, compression;  // what the file must turn out to be
  };
  // The second entry makes alpha vary with the column, so that the picture needs its fourth
  // channel and the file is expected to use bit fields.
  const Case cases[] = {
      {"rgb24.bmp", "", 3, 24, 0},
      {"rgba32.bmp", "-alpha set -channel A -fx 'i/w' +channel", 4, 32, 3},
      {"rgb565.bmp", "-define bmp:subtype=RGB565", 3, 16, 3},
      {"rle8.bmp", "-colors 16 -compress RLE", 3, 8, 1},
  };
  TempDir temp;
  BmpReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = temp.file(c.name);
    ASSERT_EQ(runCommand(std::string("/usr/bin/convert -size 37x23 gradient:red-blue -swirl 90 ") + c.options + " " +
                         shellQuote(path)),
              0);
    Bytes file = readWholeFile(path);
    // Guards the fixed offsets read next, up to byte 30.
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file[14], 124) << "version 5 header";
    // Only the low byte of each little-endian field is compared, which is enough for values this
    // small. If ImageMagick picked another form for the same options, the test says so here
    // instead of quietly covering one form twice.
    EXPECT_EQ(file[28], c.bitCount);
    EXPECT_EQ(file[30], c.compression);
    auto image = decode(reader, file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    // Has to hold before the comparison, because the channel order asked of ImageMagick below
    // follows the expected count.
    ASSERT_EQ(image->getNumComponents(), c.components);
    Bytes theirs = imageMagick(temp, path, c.components == 4 ? "RGBA" : "RGB");
    EXPECT_EQ(pixels(*image), theirs);
  }
}

// 8000 x 8000 pixels (192 MB) from 70 KB of escapes, in a process that cannot find the memory.
TEST(BmpReader, ImageThatCannotBeAllocatedIsOutOfMemory) {
  // The size sits between two other refusals: 192 MB is below the limit that stops 12000 x 12000,
  // and 70 KB of escapes is enough not to be called corrupt as 2000 x 2000 from two bytes is. Only
  // the allocation is left to fail.
  Bytes stream = repeat({0x00, 0x00}, 35000);
  append(stream, {0x00, 0x01});
  BmpReader reader;
  expectOutOfMemory(reader, bmpFile(rle8(8000, 8000, stream)));
}

// A 350 KB run-length file declaring 16384 x 21800 pixels, within what 350 KB of escapes may
// describe: it used to take a gigabyte; the limit refuses it before anything is allocated.
TEST(BmpReader, RunLengthGiantIsBounded) {
  // 16384 x 21800 x 3 is about 1.07 GB. The long stream matters: with a few bytes the file could
  // be refused for its length, and the test would not show that the limit alone is enough.
  Bytes stream = repeat({0x00, 0x00}, 175000);
  append(stream, {0x00, 0x01});
  BmpReader reader;
  expectBounded(reader, "RLE8 16384 x 21800 in 350 KB", bmpFile(rle8(16384, 21800, stream)), false,
                Error::overLimit);
}

// Every prefix of each fixture is refused without reading past the end (an overrun is fatal in
// the ASan build); the run-length fixtures all end with their end-of-bitmap escape.
TEST(BmpReader, EveryTruncationIsRefused) {
  BmpReader reader;
  // Any fixture added to decodeCases is cut here too, so its last byte must be one the reader
  // needs. Spare bytes after the pixels or after the end-of-bitmap escape would leave a shorter
  // file that still decodes.
  expectEveryTruncationRefused(reader, decodeCases());
}

}  // namespace

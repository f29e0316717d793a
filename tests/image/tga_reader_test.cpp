/*
 * Builds small TGA files in memory and checks what the reader makes of them: the exact pixels for
 * good files, the recorded error and message for bad ones. The helpers fill a TgaFields, which
 * tgaFile turns into bytes, and shared helpers run the reader on the result. Expected pixels are
 * written with the bottom row first, whatever order the file stores. The table from decodeCases
 * serves twice, once for decoding and once for cutting each file short, so a fixture has to suit
 * both uses.
 */
#include "cellgl/image/readers/tga_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"

using namespace cellgl;

namespace {

// The image type stays at the default of TgaFields. Bit 0x20 of the descriptor marks a file whose
// first row is the top one.
TgaFields truecolour(int width, int height, int depth, Bytes data, int descriptor = 0) {
  TgaFields s;
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.data = std::move(data);
  s.descriptor = descriptor;
  return s;
}

// Adding 8 turns an image type into its run-length counterpart, such as 3 into 11, so apply it
// once only. The data is not encoded here: the caller must supply packets. The fields are taken by
// value, which leaves the caller's copy usable for further cases.
TgaFields runLength(TgaFields s) {
  s.imageType += 8;
  return s;
}

// The entry count is passed apart from the map's bytes, so a case can claim more entries than it
// stores. Pixels are one-byte indices into the map.
TgaFields mapped(int width, int height, int entryBits, int entries, Bytes map, Bytes data) {
  TgaFields s;
  s.imageType = 1;
  s.width = width;
  s.height = height;
  s.depth = 8;
  s.mapEntryBits = entryBits;
  s.mapLength = entries;
  s.colourMap = std::move(map);
  s.data = std::move(data);
  return s;
}

// A 24-bit colour map whose entry i is B = i, G = 1, R = 255 - i in the file.
Bytes map24(int entries) {
  // Values wrap at 256, so entry 256 has the same bytes as entry 0 and entry 299 is B = 43, R =
  // 212.
  Bytes map;
  for (int i = 0; i < entries; ++i) {
    map.push_back(i & 0xFF);
    map.push_back(1);
    map.push_back((255 - i) & 0xFF);
  }
  return map;
}

Bytes rgb(int r, int g, int b) {
  return {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
          static_cast<unsigned char>(b)};
}

// The high digit tells the channel (1 red, 2 green, 3 blue) and the low digit the pixel, so a
// swapped channel or a misplaced pixel can be read straight from a failure.
const Bytes pixelA = {0x10, 0x20, 0x30}, pixelB = {0x11, 0x21, 0x31}, pixelC = {0x12, 0x22, 0x32},
            pixelD = {0x13, 0x23, 0x33};
// The same pixels as the file holds them: B, G, R.
Bytes bgr(const Bytes& p) {
  return {p[2], p[1], p[0]};
}

// Each case gives a name, the file, width, height, component count and expected pixels. Every file
// should end with the last byte the decoder needs: the truncation test expects each shorter prefix
// to be refused, and a spare byte at the end could be cut without harm.
std::vector<DecodeCase> decodeCases() {
  TgaFields withId = truecolour(1, 1, 24, bgr(pixelA));
  withId.id = {'h', 'e', 'l', 'l', 'o'};
  TgaFields grey = truecolour(2, 1, 8, {200, 7});
  grey.imageType = 3;
  TgaFields grey8TrueColour = truecolour(1, 1, 8, {90});
  TgaFields greyRle = runLength(grey);
  // The top bit of a packet's first byte marks a run and the low seven bits hold the count minus
  // one, so 0x81 means two pixels of the value that follows.
  greyRle.data = {0x81, 200};
  TgaFields map32 = mapped(2, 1, 32, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0});
  TgaFields map16 = mapped(1, 1, 16, 1, {0x1F, 0x00}, {0});
  // The data must be found after all 300 entries. Read from just after entry 255, the first two
  // indices would be the bytes 0 and 1 of entry 256, which give other colours than entries 255 and
  // 3.
  TgaFields longMap = mapped(2, 1, 24, 300, map24(300), {255, 3});
  // Index 5 lies past the two entries stored; the pixel comes out black and the file is still
  // accepted.
  TgaFields shortMap = mapped(2, 1, 24, 2, map24(2), {1, 5});
  TgaFields mappedRle = runLength(mapped(3, 1, 24, 4, map24(4), {0x82, 2}));
  // True-colour and grey images may carry a colour map they do not use: it is skipped.
  auto carryingMap = [](TgaFields s, int entryBits, int entries) {
    s.mapEntryBits = entryBits;
    s.mapLength = entries;
    // Entry sizes round up to whole bytes: 15 bits take (15 + 7) / 8 = 2, so five entries fill 10
    // bytes. The 0xAB filler would show up in the pixels if the map were taken for image data.
    s.colourMap = Bytes(size_t(entries) * ((entryBits + 7) / 8), 0xAB);
    return s;
  };
  TgaFields trueColourWithMap = carryingMap(truecolour(2, 1, 24, concat({bgr(pixelA), bgr(pixelB)})), 24, 3);
  TgaFields greyWithMap = carryingMap(grey, 32, 2);
  TgaFields rleWithMap = carryingMap(runLength(truecolour(2, 1, 16, {0x81, 0x1F, 0x00})), 15, 5);
  // The 16-bit values are little-endian: 1F 00 is 0x001F, which puts 31 in the first channel, 00
  // 7C is 0x7C00 for the third, and E0 83 is 0x83E0 for the second, with its top bit ignored. In
  // the run with top origin, the file's rows are A A and A B, so the expected pixels start with A
  // B.
  return {
      {"24-bit bottom origin: first pixels are row 0",
       tgaFile(truecolour(2, 2, 24, concat({bgr(pixelA), bgr(pixelB), bgr(pixelC), bgr(pixelD)}))), 2, 2, 3,
       concat({pixelA, pixelB, pixelC, pixelD})},
      {"24-bit top origin: first pixels are the top row",
       tgaFile(truecolour(2, 2, 24, concat({bgr(pixelA), bgr(pixelB), bgr(pixelC), bgr(pixelD)}), 0x20)), 2, 2, 3,
       concat({pixelC, pixelD, pixelA, pixelB})},
      {"pixel data follows the image ID", tgaFile(withId), 1, 1, 3, pixelA},
      {"32-bit keeps alpha", tgaFile(truecolour(1, 1, 32, {0x10, 0x20, 0x30, 0x40})), 1, 1, 4,
       {0x30, 0x20, 0x10, 0x40}},
      {"16-bit: bits 0-4 to the first channel, values 0..31",
       tgaFile(truecolour(3, 1, 16, {0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x83})), 3, 1, 3,
       concat({rgb(31, 0, 0), rgb(0, 0, 31), rgb(0, 31, 0)})},
      {"15-bit follows the 16-bit rule", tgaFile(truecolour(1, 1, 15, {0x21, 0x04})), 1, 1, 3,
       rgb(1, 1, 1)},
      {"8-bit greyscale becomes RGB", tgaFile(grey), 2, 1, 3, concat({rgb(200, 200, 200), rgb(7, 7, 7)})},
      {"8-bit true colour without a map uses the grey ramp", tgaFile(grey8TrueColour), 1, 1, 3,
       rgb(90, 90, 90)},
      {"run-length greyscale", tgaFile(greyRle), 2, 1, 3, repeat(rgb(200, 200, 200), 2)},
      {"24-bit colour map entries B, G, R", tgaFile(mapped(2, 1, 24, 3, map24(3), {2, 0})), 2, 1, 3,
       concat({rgb(253, 1, 2), rgb(255, 1, 0)})},
      {"32-bit colour map: 4 components, entries kept in file byte order", tgaFile(map32), 2, 1, 4,
       {5, 6, 7, 8, 1, 2, 3, 4}},
      {"16-bit colour map", tgaFile(map16), 1, 1, 3, rgb(31, 0, 0)},
      {"colour map of 300 entries: 256 used, data after the whole map", tgaFile(longMap), 2, 1, 3,
       concat({rgb(0, 1, 255), rgb(252, 1, 3)})},
      {"entries a short map does not set are zero", tgaFile(shortMap), 2, 1, 3,
       concat({rgb(254, 1, 1), rgb(0, 0, 0)})},
      {"run packet of two", tgaFile(runLength(truecolour(2, 1, 24, {0x81, 0x10, 0x20, 0x30}))), 2, 1,
       3, repeat({0x30, 0x20, 0x10}, 2)},
      {"raw packet of five runs across rows",
       tgaFile(runLength(truecolour(3, 2, 24, concat({{0x04}, bgr(pixelA), bgr(pixelB), bgr(pixelC), bgr(pixelD),
                                                      bgr(pixelA), {0x80}, bgr(pixelB)})))),
       3, 2, 3, concat({pixelA, pixelB, pixelC, pixelD, pixelA, pixelB})},
      {"run packet across rows with top origin",
       tgaFile(runLength(truecolour(2, 2, 24, concat({{0x82}, bgr(pixelA), {0x00}, bgr(pixelB)}), 0x20))),
       2, 2, 3, concat({pixelA, pixelB, pixelA, pixelA})},
      {"run packet past the last pixel ends with success",
       tgaFile(runLength(truecolour(2, 1, 24, concat({{0xFF}, bgr(pixelC)})))), 2, 1, 3,
       concat({pixelC, pixelC})},
      {"raw packet past the last pixel ends with success, its rest unread",
       tgaFile(runLength(truecolour(1, 1, 24, concat({{0x05}, bgr(pixelD)})))), 1, 1, 3, pixelD},
      {"run-length 32-bit", tgaFile(runLength(truecolour(1, 2, 32, {0x81, 1, 2, 3, 4}))), 1, 2, 4,
       {3, 2, 1, 4, 3, 2, 1, 4}},
      {"run-length 16-bit", tgaFile(runLength(truecolour(2, 1, 16, {0x81, 0x1F, 0x00}))), 2, 1, 3,
       repeat(rgb(31, 0, 0), 2)},
      {"run-length colour-mapped", tgaFile(mappedRle), 3, 1, 3, repeat(rgb(253, 1, 2), 3)},
      {"true colour skips the colour map it carries", tgaFile(trueColourWithMap), 2, 1, 3,
       concat({pixelA, pixelB})},
      {"greyscale skips a 32-bit colour map and stays grey", tgaFile(greyWithMap), 2, 1, 3,
       concat({rgb(200, 200, 200), rgb(7, 7, 7)})},
      {"run-length true colour skips a 15-bit colour map", tgaFile(rleWithMap), 2, 1, 3,
       repeat(rgb(31, 0, 0), 2)},
  };
}

TEST(TgaReader, DecodesFixtures) {
  // One reader serves the whole table, so state left over from one load, such as a colour map,
  // could show up in a later case.
  TgaReader reader;
  expectDecodes(reader, decodeCases());
}

// Pixel i of a test picture, R, G, B, A: every sample differs from its neighbours.
Bytes sample(int i) {
  // The widest picture has 63 pixels, so i reaches 62 and the products pass 255; the casts wrap
  // them, as with blue at i = 37, where 262 becomes 6.
  return {static_cast<unsigned char>(i * 3 + 1), static_cast<unsigned char>(i * 5 + 2),
          static_cast<unsigned char>(i * 7 + 3), static_cast<unsigned char>(255 - i)};
}

// 24 and 32-bit rows of every width from 1 to 21 pixels (the byte shuffle works on blocks of
// four pixels and finishes each row one at a time), raw and in packets of 7 raw pixels and runs
// of 3 that cross the rows' ends: each pixel lands where it belongs and nothing is written past
// the image (AddressSanitizer watches the block).
TEST(TgaReader, RowsOfEveryWidthAroundTheShuffleBlocks) {
  std::vector<DecodeCase> cases;
  // Appending to a deque leaves its existing strings where they are. A growing vector would move
  // them, and the pointers already stored in the cases would dangle.
  std::deque<std::string> names;  // the cases' names point into it
  for (int depth : {24, 32}) {
    const size_t bytes = size_t(depth / 8);
    for (int width = 1; width <= 21; ++width) {
      const int height = 3, count = width * height;
      Bytes raw, packed, expected;
      for (int i = 0; i < count; ++i) {
        Bytes p = sample(i);
        // The file holds blue first, and alpha last when there is one.
        raw.insert(raw.end(), {p[2], p[1], p[0]});
        if (bytes == 4)
          raw.push_back(p[3]);
      }
      for (int i = 0; i < count;) {
        // The packet kind follows the pixel's position: raw while i / 7 is even, run while it is
        // odd. With 15 pixels this gives 7 raw, then runs of 3, 3 and 2, the last one cut by the
        // pixels left.
        const bool run = (i / 7) % 2 == 1;
        const int n = std::min(run ? 3 : 7, count - i);
        // The count is stored minus one, so 7 raw pixels start with 0x06 and a run of 3 with 0x82.
        packed.push_back(static_cast<unsigned char>((run ? 0x80 : 0) | (n - 1)));
        // A run stores only its first pixel, and the loop below expects that pixel n times. A raw
        // packet stores all n.
        for (int k = 0; k < (run ? 1 : n); ++k)
          packed.insert(packed.end(), raw.begin() + long((i + k) * bytes), raw.begin() + long((i + k + 1) * bytes));
        for (int k = 0; k < n; ++k) {
          Bytes p = sample(run ? i : i + k);
          expected.insert(expected.end(), p.begin(), p.begin() + long(bytes));
        }
        i += n;
      }
      Bytes straight;
      // The raw file needs an expected picture of its own, because the runs in the packed one
      // replace some pixels with copies of their first.
      for (int i = 0; i < count; ++i) {
        Bytes p = sample(i);
        straight.insert(straight.end(), p.begin(), p.begin() + long(bytes));
      }
      std::string name = std::to_string(depth) + "-bit, " + std::to_string(width) + " wide";
      names.push_back("raw " + name);
      cases.push_back({names.back().c_str(), tgaFile(truecolour(width, height, depth, raw)), width, height,
                       int(bytes), straight});
      names.push_back("run-length " + name);
      cases.push_back({names.back().c_str(), tgaFile(runLength(truecolour(width, height, depth, packed))), width,
                       height, int(bytes), expected});
    }
  }
  TgaReader reader;
  expectDecodes(reader, cases);
}

// Each case names the error kind and a word of the message, so a file refused for the wrong reason
// fails too. Several files have more than one fault, and their rows fix which one is reported: the
// 65535 x 65535 file is also far too short, yet must end as overLimit.
TEST(TgaReader, RefusesShortLyingAndUnsupportedFilesWithTheirReasons) {
  TgaReader reader;
  // Exactly the 2 x 2 x 3 = 12 bytes of pixels, so dropping the last byte leaves the data short.
  Bytes good = tgaFile(truecolour(2, 2, 24, Bytes(12, 0x40)));
  // Works on a copy of the fields, so base stays valid for the cases after it.
  auto with = [](TgaFields s, auto change) {
    change(s);
    return tgaFile(s);
  };
  TgaFields base = truecolour(2, 2, 24, Bytes(12, 0x40));
  // One run of four pixels covers the whole image, so cutting the last byte leaves that run's only
  // pixel incomplete.
  Bytes rle = tgaFile(runLength(truecolour(2, 2, 24, {0x83, 1, 2, 3})));
  Bytes cutMap = tgaFile(mapped(1, 1, 24, 300, map24(300), {0}));
  // An 18-byte header and 900 bytes of map, less one: the file ends inside the last entry, before
  // any pixel data.
  cutMap.resize(18 + 3 * 300 - 1);
  const Error corrupt = Error::corrupt, unsupported = Error::unsupported, overLimit = Error::overLimit;
  // In the large run-length cases 400 bytes make 100 packets of at most 128 pixels, 12800 in all.
  // 4000 x 4000 needs 48 MB, which is within the default limit, so the missing data is reported;
  // 16000 x 16000 needs 768 MB and meets the limit first.
  const std::vector<ReasonCase> cases = {
      {"empty file", {}, corrupt, "shorter"},
      {"header one byte short", Bytes(good.begin(), good.begin() + 17), corrupt, "shorter"},
      {"header only", Bytes(good.begin(), good.begin() + 18), corrupt, "cut short"},
      {"image type 0 has no image", with(base, [](TgaFields& s) { s.imageType = 0; }), unsupported, "type 0"},
      {"image type 4", with(base, [](TgaFields& s) { s.imageType = 4; }), corrupt, "type 4"},
      {"image type 12", with(base, [](TgaFields& s) { s.imageType = 12; }), corrupt, "type 12"},
      {"Huffman-coded image type 32", with(base, [](TgaFields& s) { s.imageType = 32; }), unsupported, "type 32"},
      {"pixel depth 12", with(base, [](TgaFields& s) { s.depth = 12; }), corrupt, "depth 12"},
      {"colour-mapped with 16-bit indices", with(mapped(1, 1, 24, 2, map24(2), {0, 0}), [](TgaFields& s) { s.depth = 16; }),
       unsupported, "16-bit indices"},
      {"colour map of 8-bit entries", with(mapped(1, 1, 8, 2, {1, 2}, {0}), [](TgaFields&) {}), unsupported,
       "8 bits"},
      {"width 0", with(base, [](TgaFields& s) { s.width = 0; }), corrupt, "0 x 2"},
      {"height 0", with(base, [](TgaFields& s) { s.height = 0; }), corrupt, "2 x 0"},
      {"data one byte short", Bytes(good.begin(), good.end() - 1), corrupt, "cut short"},
      {"run-length data one byte short", Bytes(rle.begin(), rle.end() - 1), corrupt, "cut short"},
      {"run-length stream that stops after a row", tgaFile(runLength(truecolour(2, 2, 24, {0x81, 1, 2, 3}))),
       corrupt, "run-length"},
      {"colour map cut short", cutMap, corrupt, "colour map"},
      {"colour map longer than the file", with(mapped(1, 1, 24, 65535, {}, {0}), [](TgaFields&) {}), corrupt,
       "colour map"},
      {"image ID longer than the file",
       [&] {
         // Changes the finished bytes so that the header claims 255 bytes of ID that were not
         // written.
         Bytes f = good;
         f[0] = 255;
         return f;
       }(),
       corrupt, "cut short"},
      {"65535 x 65535 32-bit in a few bytes", with(base, [](TgaFields& s) { s.width = s.height = 65535; s.depth = 32; }),
       overLimit, "65535 x 65535"},
      {"run-length 16000 x 16000 from a few packets",
       with(runLength(base), [](TgaFields& s) { s.width = s.height = 16000; s.data = Bytes(400, 0xFF); }), overLimit,
       "limit"},
      {"run-length 4000 x 4000 from a few packets",
       with(runLength(base), [](TgaFields& s) { s.width = s.height = 4000; s.data = Bytes(400, 0xFF); }), corrupt,
       "cut short"},
  };
  expectReasons(reader, "TGA", cases);
}

// 8000 x 8000 pixels (192 MB) from 2 MB of run packets, in a process that cannot find the memory.
TEST(TgaReader, ImageThatCannotBeAllocatedIsOutOfMemory) {
  TgaReader reader;
  // Each 0xFF packet gives 128 pixels, and 500000 of them make exactly 64 million, so the stream
  // is complete and lack of memory is the only reason left to fail. The helper raises the image
  // limit to 1 GiB and lets the address space grow by 64 MiB.
  expectOutOfMemory(reader, tgaFile(runLength(truecolour(8000, 8000, 24, repeat({0xFF, 1, 2, 3}, 500000)))));
}

// Every prefix of each fixture is refused without reading past the end (an overrun is fatal in
// the ASan build).
TEST(TgaReader, EveryTruncationIsRefused) {
  TgaReader reader;
  // Reusing the decoding table covers cuts in the header, the ID, the colour map, raw pixels and
  // packets without a second list to maintain.
  expectEveryTruncationRefused(reader, decodeCases());
}

}  // namespace

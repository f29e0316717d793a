// decodeImage against independent decoders and arithmetic: Pillow's conversions and decodes,
// ImageMagick's, Python's premultiplication; the reader by content; the sRGB declarations; the
// box-filtered chain against the arithmetic of its definition.
#include "cellgl/image/decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/image/box_mipmaps.h"
#include "cellgl/image/image_conversions.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using Image = std::unique_ptr<TextureImage>;

// Pictures Pillow writes, and its own decodes of them as raw bytes top row first: name.MODE.raw
// for every mode the picture converts to, and name.premultiplied.raw from Python's arithmetic.
const char pictureScript[] = R"(
import sys, os, struct
from PIL import Image
out = sys.argv[1]
w, h = 7, 5
rgba = Image.new('RGBA', (w, h))
rgba.putdata([((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * 113 + y * 29) % 256, (x * 41 + y * 97) % 256)
              for y in range(h) for x in range(w)])
sources = {'rgba': rgba, 'rgb': rgba.convert('RGB'), 'la': rgba.convert('LA'), 'l': rgba.convert('L')}
# Large enough (300 K pixels) for the conversions to split it over threads.
big = Image.frombytes('RGBA', (640, 480), bytes((i * 37 + (i >> 11) * 5) % 256 for i in range(640 * 480 * 4)))
sources['big'] = big
for name, im in sources.items():
    im.save(os.path.join(out, name + '.png'))
    for mode in ('L', 'LA', 'RGB', 'RGBA'):
        open(os.path.join(out, name + '.' + mode + '.raw'), 'wb').write(im.convert(mode).tobytes())
for name in ('rgba', 'la', 'big'):
    px = sources[name].tobytes()
    n = len(sources[name].mode)
    pre = bytearray(px)
    for i in range(0, len(px), n):
        a = px[i + n - 1]
        for k in range(n - 1):
            pre[i + k] = (px[i + k] * a + 127) // 255
    open(os.path.join(out, name + '.premultiplied.raw'), 'wb').write(bytes(pre))
# One picture in every format, and what Pillow decodes each to.
for fmt, ext, im in (('BMP', 'bmp', sources['rgb']), ('TGA', 'tga', sources['rgba']), ('JPEG', 'jpg', sources['rgb']),
                     ('PNG', 'png', sources['rgba']), ('TGA', 'tga', sources['l']), ('JPEG', 'jpg', sources['l'])):
    name = 'picture_' + im.mode + '.' + ext
    im.save(os.path.join(out, name), fmt)
    back = Image.open(os.path.join(out, name))
    open(os.path.join(out, name + '.raw'), 'wb').write(back.tobytes())
)";

// One Python run makes the inputs and reference bytes for the whole suite, and the tests read them
// from one shared directory. Some tests also write their own files there, so a new file name must
// not collide with one the script or another test uses.
class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    // The directory is created first, so dir is set even when the script fails, and the path
    // helpers and the teardown still have an object to work on.
    ASSERT_TRUE(runPythonScript(*dir, pictureScript)) << "Pillow (python3-pil) is needed: run scripts/setup";
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string file(const std::string& name) { return dir->file(name); }
  // Reads any file of the directory, not just the .raw ones: the thread test loads big.png through
  // it as encoded input.
  static Bytes raw(const std::string& name) { return readWholeFile(dir->file(name)); }

  // Static because googletest makes a new fixture object for each test, while the pictures have to
  // outlive them from suite setup to suite teardown.
  static TempDir* dir;
};

TempDir* Pictures::dir = nullptr;

// Components of 0 keeps the count stored in the file. The origin is set here because decodeImage
// without options gives bottom-left wherever the picture can be turned over, whereas Pillow's
// bytes start at the top row.
DecodeOptions topLeft(int components = 0, bool premultiply = false) {
  DecodeOptions options;
  options.origin = Origin::topLeft;
  options.components = components;
  options.premultiplyAlpha = premultiply;
  return options;
}

// Copies the whole pixel storage, not only the first level: the tests on DDS chains and cube maps
// compare it with the complete payload of the file.
Bytes allBytes(const TextureImage& image) {
  return Bytes(image.getData(), image.getData() + imageBytes(image));
}

// Rows of a w-wide image of pixel bytes each in the other order.
Bytes reversedRows(const Bytes& bytes, size_t rowBytes) {
  Bytes out;
  // Takes rows from the end backwards: six bytes with rowBytes 2 give bytes 4 5, 2 3, 0 1. The
  // test against rowBytes comes before the subtraction, since the unsigned end would otherwise
  // wrap around; a partial row left at the front is dropped. rowBytes must not be zero, or end
  // would stay put.
  for (size_t end = bytes.size(); end >= rowBytes && end > 0; end -= rowBytes)
    out.insert(out.end(), bytes.begin() + long(end - rowBytes), bytes.begin() + long(end));
  return out;
}

// Crosses five sources with four component counts, so both dropping channels and adding them are
// checked, and grey must be weighted and rounded as Pillow does it. The mode name is found at
// components - 1, which ties the order of modes to the counts.
TEST_F(Pictures, ComponentsMatchPillowsConvert) {
  const char* modes[] = {"L", "LA", "RGB", "RGBA"};
  for (const char* source : {"rgba", "rgb", "la", "l", "big"}) {
    for (int components = 1; components <= 4; ++components) {
      SCOPED_TRACE(std::string(source) + " to " + modes[components - 1]);
      Image image(decodeImage(file(std::string(source) + ".png").c_str(), topLeft(components)));
      ASSERT_NE(image, nullptr) << lastErrorMessage();
      EXPECT_EQ(image->getNumComponents(), components);
      // Compared inside EXPECT_TRUE so that a mismatch does not print both buffers; for big as
      // RGBA that is 1,228,800 bytes each.
      EXPECT_TRUE(allBytes(*image) == raw(std::string(source) + "." + modes[components - 1] + ".raw"));
    }
  }
}

// With components left at 0 the stored count must survive, and one or two channels must be
// reported as luminance formats. The JPEG is compared with Pillow's decode of that same file
// rather than with the source pixels, because the compression is lossy.
TEST_F(Pictures, StoredComponentsAreKeptWithGreyAsLuminance) {
  struct Case {
    const char* name;
    int components;
    int format;
    const char* reference;
  };
  const Case cases[] = {
      {"l.png", 1, pixel::luminance, "l.L.raw"},
      {"la.png", 2, pixel::luminanceAlpha, "la.LA.raw"},
      {"rgb.png", 3, pixel::rgb, "rgb.RGB.raw"},
      {"rgba.png", 4, pixel::rgba, "rgba.RGBA.raw"},
      {"picture_L.tga", 1, pixel::luminance, "picture_L.tga.raw"},
      {"picture_L.jpg", 1, pixel::luminance, "picture_L.jpg.raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(decodeImage(file(c.name).c_str(), topLeft()));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_EQ(allBytes(*image), raw(c.reference));
  }
}

// The reference rounds to nearest with (c * a + 127) / 255 in integers: c = 3 and a = 128 give 511
// / 255 = 2, where plain truncation of 384 / 255 would give 1. Any other rounding in decodeImage
// shows up as off-by-one bytes.
TEST_F(Pictures, PremultipliedAlphaMatchesPythonArithmetic) {
  struct Case {
    const char* file;
    int components;
    const char* reference;
  };
  // The second row fixes the order of the steps: its reference is made from the LA picture, so
  // colour becomes grey first and is multiplied by alpha afterwards. Multiplying first would round
  // each colour channel before the grey is formed and could differ.
  const Case cases[] = {{"rgba.png", 4, "rgba.premultiplied.raw"},
                        {"rgba.png", 2, "la.premultiplied.raw"},
                        {"big.png", 4, "big.premultiplied.raw"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " to " + std::to_string(c.components));
    Image image(decodeImage(file(c.file).c_str(), topLeft(c.components, true)));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_TRUE(allBytes(*image) == raw(c.reference));
  }
  // Colour without alpha is left as it is.
  Image rgb(decodeImage(file("rgb.png").c_str(), topLeft(0, true)));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(allBytes(*rgb), raw("rgb.RGB.raw"));
}

// The conversions of large images share one set of helper threads: callers on many threads at once
// (as decoding workers are) each get their own result, every piece converted once.
TEST_F(Pictures, ConversionsOnManyThreadsAtOnceMatchPillow) {
  struct Case {
    int components;
    bool premultiply;
    const char* reference;
  };
  const Case cases[] = {{1, false, "big.L.raw"}, {2, false, "big.LA.raw"}, {3, false, "big.RGB.raw"},
                        {4, true, "big.premultiplied.raw"}};
  // Filled before any thread starts and only read afterwards, in the same order as cases, so one
  // index k serves both.
  std::vector<Bytes> expected;
  for (const Case& c : cases)
    expected.push_back(raw(c.reference));
  Bytes encoded = raw("big.png");
  // The threads only count; the assertions run on the main thread after the joins. Failed decodes
  // and wrong bytes are kept apart, because they point to different causes.
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 12; ++t)
    callers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // Shifts the case by thread and round, so threads running side by side ask for different
        // conversions: thread 5 takes cases 1, 2, 3. Over 12 threads and 3 rounds each case is
        // decoded 9 times.
        int k = (t + round) % 4;
        Image image(decodeImage(encoded.data(), int(encoded.size()),
                                topLeft(cases[k].components, cases[k].premultiply)));
        if (image == nullptr)
          ++failed;
        else if (!(allBytes(*image) == expected[size_t(k)]))
          ++wrong;
      }
    });
  for (std::thread& caller : callers)
    caller.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

// BMP rows are normally stored bottom up while PNG and JPEG rows run top down, so between them the
// cases need turning over for one origin or the other. Pillow's bytes have no row padding, hence a
// rowBytes of exactly 7 pixels.
TEST_F(Pictures, EachOriginMatchesPillowsRowsOrTheirReverse) {
  struct Case {
    const char* name;
    size_t rowBytes;
  };
  const Case cases[] = {{"picture_RGB.bmp", 7 * 3}, {"picture_RGBA.tga", 7 * 4}, {"picture_RGB.jpg", 7 * 3},
                        {"picture_RGBA.png", 7 * 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes theirs = raw(std::string(c.name) + ".raw");
    Image top(decodeImage(file(c.name).c_str(), topLeft()));
    Image bottom(decodeImage(file(c.name).c_str()));
    ASSERT_NE(top, nullptr) << lastErrorMessage();
    ASSERT_NE(bottom, nullptr) << lastErrorMessage();
    EXPECT_EQ(top->getOrigin(), Origin::topLeft);
    EXPECT_EQ(bottom->getOrigin(), Origin::bottomLeft);
    EXPECT_EQ(allBytes(*top), theirs);
    EXPECT_EQ(allBytes(*bottom), reversedRows(theirs, c.rowBytes));
  }
}

// PNG and JPEG begin with a signature and must be recognised whatever the file is called. TGA has
// no signature at its start, so its row relies on the extension, and only PNG and JPEG are also
// decoded from memory, where there is no name at all.
TEST_F(Pictures, FormatComesFromContentWhereTheNameMisleadsOrIsMissing) {
  Bytes png = readWholeFile(file("picture_RGBA.png")), jpeg = readWholeFile(file("picture_RGB.jpg"));
  struct Case {
    const char* name;
    std::string path;
    const char* reference;
  };
  const Case cases[] = {
      {"PNG named .jpg", dir->write("png_named.jpg", png), "picture_RGBA.png.raw"},
      {"JPEG named .png", dir->write("jpeg_named.png", jpeg), "picture_RGB.jpg.raw"},
      {"PNG without extension", dir->write("no_extension", png), "picture_RGBA.png.raw"},
      {"JPEG of an unknown extension", dir->write("photo.picture", jpeg), "picture_RGB.jpg.raw"},
      {"TGA by its extension", file("picture_RGBA.tga"), "picture_RGBA.tga.raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(decodeImage(c.path.c_str(), topLeft()));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(allBytes(*image), raw(c.reference));
  }
  for (const Bytes* bytes : {&png, &jpeg}) {
    Image image(decodeImage(bytes->data(), int(bytes->size()), topLeft()));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    // The pointer comparison picks the reference that belongs to the buffer of this round.
    EXPECT_EQ(allBytes(*image), raw(bytes == &png ? "picture_RGBA.png.raw" : "picture_RGB.jpg.raw"));
  }
}

TEST_F(Pictures, FailuresGiveNullWithTheirReason) {
  Bytes png = readWholeFile(file("rgba.png"));
  // Sixty bytes keep the signature and IHDR, 33 bytes together, and cut into what follows. The
  // file is still recognised as PNG with valid dimensions, so the failure has to come from reading
  // the picture data.
  Bytes cut(png.begin(), png.begin() + 60);
  Bytes dxt5 = ddsFile(dx10(77, 4, 4, 1, noise(16)));
  std::string cutPath = dir->write("cut.png", cut), ddsPath = dir->write("blocks.dds", dxt5);
  struct Case {
    const char* name;
    // The decode is stored and called inside the loop, not while the table is built, so that
    // lastError() and the message read right after it belong to this case.
    std::function<TextureImage*()> decode;
    Error error;
    const char* start;  // of the message
  };
  DecodeOptions threeComponents = topLeft(3), premultiplied = topLeft(0, true), fiveComponents = topLeft(5);
  const Case cases[] = {
      {"missing file", [&] { return decodeImage(file("missing.png").c_str()); }, Error::notFound, "missing.png"},
      {"cut file", [&] { return decodeImage(cutPath.c_str()); }, Error::corrupt, "cut.png"},
      {"no data", [&] { return decodeImage(nullptr, 0); }, Error::invalidArgument, "in-memory image"},
      {"components of a compressed image", [&] { return decodeImage(ddsPath.c_str(), threeComponents); },
       Error::unsupported, "blocks.dds"},
      {"premultiplied compressed image", [&] { return decodeImage(ddsPath.c_str(), premultiplied); },
       Error::unsupported, "blocks.dds"},
      {"five components", [&] { return decodeImage(png.data(), int(png.size()), fiveComponents); },
       Error::invalidArgument, "in-memory image"},
      {"no known content", [&] { return decodeImage("\x01\x02\x03", 3); }, Error::corrupt, "in-memory image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(c.decode());
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(lastError(), c.error);
    // strstr finds the text at any position, so the temporary directory in front of a file name
    // does not matter. For decodes from memory the message has to say "in-memory image" in place
    // of a path.
    EXPECT_NE(std::strstr(lastErrorMessage(), c.start), nullptr) << lastErrorMessage();
  }
}

// PNG chunks as bytes: length, type, data, CRC (any: libpng checks CRCs of critical chunks only
// ... so the ancillary ones made here carry the right one).
Bytes withChunkBeforeIdat(const Bytes& png, const char* type, const Bytes& data) {
  // After the signature and IHDR (8 + 25 bytes) the chunk goes in.
  Bytes body(type, type + 4);
  append(body, data);
  // The CRC of a PNG chunk covers type and data but not the length, which is why body holds just
  // those two.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : body) {
    crc ^= b;
    // One step per bit without a branch: 0u - (crc & 1) is all ones when the low bit is set, which
    // lets the polynomial through, and zero when it is clear, which masks it out.
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  Bytes chunk;
  // The length is big-endian and counts the data alone, without type or CRC: four bytes of gAMA
  // data are written as 0 0 0 4.
  for (uint32_t v : {uint32_t(data.size())})
    for (int s = 24; s >= 0; s -= 8)
      chunk.push_back(uint8_t(v >> s));
  append(chunk, body);
  for (int s = 24; s >= 0; s -= 8)
    chunk.push_back(uint8_t(crc >> s));
  // IHDR takes 4 length, 4 type, 13 data and 4 CRC bytes. The chunk has to go right behind it,
  // because PNG requires colour chunks to come before the image data. The input must be at least
  // 33 bytes long.
  Bytes out(png.begin(), png.begin() + 33);
  append(out, chunk);
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

TEST_F(Pictures, SrgbAsThePngOrDdsFileDeclaresIt) {
  Bytes png = readWholeFile(file("rgb.png"));  // Pillow writes no colour chunk
  // An iCCP chunk starts with the profile name, a zero that ends it and a byte for the compression
  // method. No profile data follows here, so the expected answer can come only from the name.
  Bytes iccName = {'s', 'R', 'G', 'B', ' ', 'I', 'E', 'C', '6', '1', '9', '6', '6', '-', '2', '.', '1', 0, 0};
  Bytes otherIcc = {'D', 'i', 's', 'p', 'l', 'a', 'y', 0, 0};
  struct Case {
    const char* name;
    Bytes file;
    bool srgb;
  };
  // gAMA stores the exponent times 100000 as a big-endian number: 0x0000B18F is 45455, about 1 /
  // 2.2, and counts as sRGB, while 0x000186A0 is 100000, a linear 1.0, and does not. The DDS rows
  // pair formats with and without the SRGB suffix, each with just enough noise for its size.
  const Case cases[] = {
      {"no chunk", png, false},
      {"sRGB chunk", withChunkBeforeIdat(png, "sRGB", {0}), true},
      {"gAMA 45455", withChunkBeforeIdat(png, "gAMA", {0, 0, 0xB1, 0x8F}), true},
      {"gAMA 100000", withChunkBeforeIdat(png, "gAMA", {0, 1, 0x86, 0xA0}), false},
      {"iCCP named sRGB", withChunkBeforeIdat(png, "iCCP", iccName), true},
      {"iCCP of another name", withChunkBeforeIdat(png, "iCCP", otherIcc), false},
      {"DDS BC1 UNORM", ddsFile(dx10(71, 4, 4, 1, noise(8))), false},
      {"DDS BC1 UNORM_SRGB", ddsFile(dx10(72, 4, 4, 1, noise(8))), true},
      {"DDS R8G8B8A8 UNORM_SRGB", ddsFile(dx10(29, 1, 1, 1, noise(4))), true},
      {"DDS BC7 UNORM_SRGB", ddsFile(dx10(99, 4, 4, 1, noise(16))), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(decodeImage(c.file.data(), int(c.file.size())));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->isSrgb(), c.srgb);
  }
  // ImageMagick marks what it writes as sRGB with gAMA and cHRM, unless told to leave them out.
  std::string marked = dir->file("magick.png"), bare = dir->file("bare.png");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:red " + shellQuote(marked)), 0);
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:red -define png:exclude-chunks=gAMA,cHRM,sRGB,iCCP " +
                       shellQuote(bare)),
            0);
  Image magick(decodeImage(marked.c_str())), plain(decodeImage(bare.c_str()));
  ASSERT_NE(magick, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(magick->isSrgb());
  EXPECT_FALSE(plain->isSrgb());
}

// One level of a block image as its own DDS file of the legacy FourCC, for Pillow to decode.
Bytes levelFile(const TextureImage& image, int level, const char* fourCC) {
  // Copies the blocks of one level untouched and gives the header that level's size, so that each
  // level can be decoded as the top level of its own file.
  DdsFields s;
  s.fourCC = fourCC;
  s.width = uint32_t(image.levelWidth(level));
  s.height = uint32_t(image.levelHeight(level));
  const unsigned char* surface = image.surface(level);
  s.data.assign(surface, surface + image.surfaceBytes(level));
  return ddsFile(s);
}

// Block images are turned over without being decoded, by moving block rows and reordering the
// pixel rows inside each block. Pillow decodes the stored and the flipped blocks, and the second
// result must be the first with its rows reversed; peculiarities of Pillow's own decoding thus
// affect both sides alike.
TEST(DecodeImage, BlockFlipsMatchPillowsDecodeTurnedOver) {
  struct Case {
    const char* name;
    const char* fourCC;
    int blockBytes;
    int width, height, levels;
    const char* mode;
    int pixelBytes;
  };
  // Heights below 4 are the delicate ones: with 2 or 3 rows only the rows in use may trade places,
  // as reversing all four would bring the block's unused rows into view. The full chains reach
  // such heights in their small levels as well.
  const Case cases[] = {
      {"DXT1 16 x 8, full chain", "DXT1", 8, 16, 8, 5, "RGBA", 4},
      {"DXT5 8 x 8, full chain", "DXT5", 16, 8, 8, 4, "RGBA", 4},
      {"DXT3 8 x 8, full chain", "DXT3", 16, 8, 8, 4, "RGBA", 4},
      {"BC4 8 x 4", "ATI1", 8, 8, 4, 1, "L", 1},
      {"BC4 24 x 12", "ATI1", 8, 24, 12, 1, "L", 1},
      {"BC5 4 x 16, full chain", "ATI2", 16, 4, 16, 5, "RGB", 3},
      {"DXT5 8 x 2: rows inside one block", "DXT5", 16, 8, 2, 1, "RGBA", 4},
      {"DXT1 4 x 3: rows inside one block", "DXT1", 8, 4, 3, 1, "RGBA", 4},
      // 511 block rows: the pairs split over threads, the middle row flipped alone.
      {"DXT5 1024 x 2044: block rows over threads", "DXT5", 16, 1024, 2044, 1, "RGBA", 4},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsFields s;
    s.fourCC = c.fourCC;
    s.width = uint32_t(c.width);
    s.height = uint32_t(c.height);
    s.mipMapCount = uint32_t(c.levels);
    int64_t bytes = 0;
    // Sides are kept at 1 or more and rounded up to whole blocks. For DXT1 16 x 8 the levels need
    // 8, 2, 1, 1 and 1 blocks, 13 in all, or 104 bytes.
    for (int level = 0; level < c.levels; ++level)
      bytes += ((std::max(c.width >> level, 1) + 3) / 4) * ((std::max(c.height >> level, 1) + 3) / 4) * c.blockBytes;
    s.data = noise(size_t(bytes), uint32_t(c.width * 7 + c.height));
    Bytes original = ddsFile(s);
    Image stored(decodeImage(original.data(), int(original.size()), topLeft()));
    Image flipped(decodeImage(original.data(), int(original.size())));
    ASSERT_NE(stored, nullptr) << lastErrorMessage();
    ASSERT_NE(flipped, nullptr) << lastErrorMessage();
    EXPECT_EQ(stored->getOrigin(), Origin::topLeft);
    EXPECT_EQ(flipped->getOrigin(), Origin::bottomLeft);
    for (int level = 0; level < c.levels; ++level) {
      SCOPED_TRACE("level " + std::to_string(level));
      // Both file names are reused for the next level, so each file is decoded right after it is
      // written.
      std::string storedPath = dir.write("stored.dds", levelFile(*stored, level, c.fourCC));
      Bytes theirs = pillow(dir, storedPath, c.mode);
      std::string flippedPath = dir.write("flipped.dds", levelFile(*flipped, level, c.fourCC));
      Bytes ours = pillow(dir, flippedPath, c.mode);
      // Without this check, two failed Pillow decodes would be empty on both sides and compare as
      // equal.
      ASSERT_FALSE(theirs.empty());
      EXPECT_EQ(ours, reversedRows(theirs, size_t(stored->levelWidth(level)) * c.pixelBytes));
    }
  }
}

// A picture that cannot be turned over without decoding is no error: decodeImage still succeeds,
// leaves the bytes as stored and reports top-left although bottom-left was asked for. Callers
// therefore have to read getOrigin() rather than assume the origin they requested.
TEST(DecodeImage, ImagesThatCannotFlipKeepTheStoredTopLeftOrigin) {
  DdsFields twelveRows;  // level 1 is 6 rows: no whole block rows to swap
  // Six rows fill one block row and half of the next. Turned over, the first block would need rows
  // 5, 4, 3 and 2, which come from two different blocks. Level 0 with its 12 rows could flip, but
  // one level that cannot holds back the whole chain.
  twelveRows.fourCC = "DXT1";
  twelveRows.width = 4;
  twelveRows.height = 12;
  twelveRows.mipMapCount = 2;
  twelveRows.data = noise(3 * 8 + 2 * 8);
  // Keeps the format and width of the chain above and resets the rest: one level of 4 x 4 is a
  // single 8-byte block per face, six in all.
  DdsFields cube = twelveRows;
  cube.height = 4;
  cube.mipMapCount = 1;
  cube.caps = 0x1008;
  cube.caps2 = 0x200 | 0xFC00;
  cube.data = noise(6 * 8, 3);
  struct Case {
    const char* name;
    Bytes file;
    int faces;
  };
  const Case cases[] = {
      {"BC7", ddsFile(dx10(98, 8, 8, 1, noise(64))), 1},
      {"BC6H", ddsFile(dx10(95, 8, 8, 1, noise(64))), 1},
      {"DXT1 chain with a level of 6 rows", ddsFile(twelveRows), 1},
      {"cube map", ddsFile(cube), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(decodeImage(c.file.data(), int(c.file.size())));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->getOrigin(), Origin::topLeft);
    EXPECT_EQ(image->getFaces(), c.faces);
    // The header length is worked out from the sizes, since the legacy and the dx10 files have
    // headers of different lengths. What follows it must match the decoded image byte for byte.
    size_t header = c.file.size() - size_t(imageBytes(*image));
    EXPECT_EQ(allBytes(*image), Bytes(c.file.begin() + long(header), c.file.end()));
  }
}

TEST(DecodeImage, UncompressedDdsOriginsMatchImageMagick) {
  TempDir dir;
  std::string path = dir.file("plain.dds"), reference = dir.file("plain.rgba");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 5x3 gradient:red-blue -alpha set -channel A -evaluate set 60% "
                       "-define dds:compression=none -define dds:mipmaps=0 " + shellQuote(path)),
            0);
  // ImageMagick reads its own DDS back, so the reference reflects what the file holds and not the
  // command that drew it. The partial alpha and the red to blue gradient make swapped or lost
  // channels visible.
  ASSERT_EQ(runCommand("/usr/bin/convert " + shellQuote(path) + " -depth 8 rgba:" + shellQuote(reference)), 0);
  Bytes theirs = readWholeFile(reference);
  Image top(decodeImage(path.c_str(), topLeft())), bottom(decodeImage(path.c_str()));
  ASSERT_NE(top, nullptr) << lastErrorMessage();
  ASSERT_NE(bottom, nullptr) << lastErrorMessage();
  EXPECT_EQ(allBytes(*top), theirs);
  EXPECT_EQ(allBytes(*bottom), reversedRows(theirs, 5 * 4));
}

// The sRGB transfer curve from a byte to linear light: a straight piece near black, a power curve
// above it.
double toLinear(int v) {
  double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of toLinear, rounded to the nearest byte: 0.5 gives about 0.7354, times 255 about
// 187.5, which rounds to 188. The argument must lie between 0 and 1 for the result to fit a byte.
int toSrgb(double linear) {
  double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return int(std::lround(c * 255));
}

// An 8-bit image of w x h pixels of components samples made in the test.
Image madeImage(int w, int h, int components, const Bytes& samples) {
  // The copy length comes from samples, so it must not hold more than w * h * components bytes;
  // the rows are expected to be packed without padding.
  Image image(new TextureImage(w, h, components, SampleType::u8, 1));
  std::memcpy(image->getData(), samples.data(), samples.size());
  return image;
}

TEST(GenerateBox, LevelsAreBoxAveragesInLinearLightForSrgb) {
  // A 2 x 2 RGBA picture of far-apart values: one level below it.
  Bytes picture = {0, 255, 10, 0, 255, 0, 200, 255, 128, 30, 90, 100, 7, 250, 128, 51};
  Image image = madeImage(2, 2, 4, picture);
  Image linear(generateBox(*image, false)), srgb(generateBox(*image, true));
  ASSERT_NE(linear, nullptr);
  ASSERT_NE(srgb, nullptr);
  // The chain starts below the source, which is not part of it: a 2 x 2 source yields just the 1 x
  // 1 level, and surface(0) is that level.
  ASSERT_EQ(srgb->getLevels(), 1);
  for (int k = 0; k < 4; ++k) {
    // Sample k of the four pixels lies 4 bytes apart. For k = 0 the sum is 0 + 255 + 128 + 7 =
    // 390, and (390 + 2) / 4 gives 98, the mean rounded to nearest.
    int sum = picture[k] + picture[4 + k] + picture[8 + k] + picture[12 + k];
    EXPECT_EQ(linear->getData()[k], (sum + 2) / 4) << "sample " << k;
    double light = (toLinear(picture[k]) + toLinear(picture[4 + k]) + toLinear(picture[8 + k]) +
                    toLinear(picture[12 + k])) / 4;
    // Alpha is coverage and not light, so it is averaged as plain bytes even in the sRGB chain: (0
    // + 255 + 100 + 51 + 2) / 4 = 102.
    int expected = k == 3 ? (sum + 2) / 4 : toSrgb(light);
    EXPECT_NEAR(srgb->getData()[k], expected, 1) << "sample " << k;
  }
  // Black and white average to 188 in linear light, 128 as bytes.
  Image grey = madeImage(2, 1, 1, {0, 255});
  Image greyChain(generateBox(*grey, true));
  ASSERT_NE(greyChain, nullptr);
  EXPECT_EQ(greyChain->getData()[0], 188);
}

TEST(GenerateBox, OddSidesFoldTheLastRowAndColumnIn) {
  // 5 x 3 grey: level 1 is 2 x 1, the second pixel averaging columns 2 to 4 of all three rows;
  // level 2 is 1 x 1.
  Bytes picture = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150};
  // The source image is a temporary that is gone after this statement, so the chain has to own its
  // samples.
  Image chain(generateBox(*madeImage(5, 3, 1, picture), false));
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->getLevels(), 2);
  EXPECT_EQ(chain->levelWidth(0), 2);
  EXPECT_EQ(chain->levelHeight(0), 1);
  // Half the number of pixels is added before dividing, so the integer result is rounded: 393 / 6
  // = 65 and 814 / 9 = 90. Level 2 is made from these rounded values, (65 + 90 + 1) / 2 = 78, and
  // not from the source, whose overall mean is 80.
  int first = (10 + 20 + 60 + 70 + 110 + 120 + 3) / 6;
  int second = (30 + 40 + 50 + 80 + 90 + 100 + 130 + 140 + 150 + 4) / 9;
  EXPECT_EQ(chain->surface(0)[0], first);
  EXPECT_EQ(chain->surface(0)[1], second);
  EXPECT_EQ(chain->surface(1)[0], (first + second + 1) / 2);
}

// Level 1 of large RGBA pictures against the arithmetic: linear samples exactly, sRGB colour
// within 1 of the linear-light mean and its alpha exactly.
TEST(GenerateBox, LevelOneOfLargePicturesMatchesTheArithmetic) {
  struct Case {
    int w, h;
    bool srgb;
    int levels;
    const char* why;
  };
  const Case cases[] = {
      {1024, 512, false, 10, "level 1 has 128 K pixels, enough to be split over threads"},
      {1046, 130, true, 10,
       "level 1 is 523 wide: wide rows go through the vector form where the CPU has one, the last "
       "columns through the plain loop; split in two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes picture(size_t(c.w) * c.h * 4);
    // The odd factor runs through the 256 byte values, and the second term shifts the pattern
    // after each 512 bytes, so rows and boxes do not simply repeat.
    for (size_t i = 0; i < picture.size(); ++i)
      picture[i] = uint8_t(i * 151 + (i >> 9) * 13);
    Image chain(generateBox(*madeImage(c.w, c.h, 4, picture), c.srgb));
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->getLevels(), c.levels);
    const unsigned char* level = chain->surface(0);
    // Mismatches are counted and checked once, because the first case alone compares 524,288
    // samples.
    int wrong = 0;
    for (int y = 0; y < c.h / 2; ++y) {
      for (int x = 0; x < c.w / 2; ++x) {
        for (int k = 0; k < 4; ++k) {
          // i / 2 selects the row and i % 2 the column of the 2 x 2 box. Both sides of each
          // picture are even, so no box has to take in an odd last row or column here.
          int box[4] = {};
          for (int i = 0; i < 4; ++i)
            box[i] = picture[(size_t(2 * y + i / 2) * c.w + 2 * x + i % 2) * 4 + k];
          int got = level[(size_t(y) * (c.w / 2) + x) * 4 + k];
          if (c.srgb && k < 3) {
            double light = (toLinear(box[0]) + toLinear(box[1]) + toLinear(box[2]) + toLinear(box[3])) / 4;
            wrong += std::abs(got - toSrgb(light)) > 1;
          } else {
            wrong += got != (box[0] + box[1] + box[2] + box[3] + 2) / 4;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The sRGB flag is set on purpose: it must not affect float samples. The values lie outside 0 to 1
// and one is negative, so a clamp or a transfer curve would move the mean away from 250000.4375.
TEST(GenerateBox, FloatSamplesAreAveragedAsTheyAre) {
  Image image(new TextureImage(2, 2, 1, SampleType::f32, 1));
  const float values[] = {-1.5f, 3.0f, 1e6f, 0.25f};
  std::memcpy(image->getData(), values, sizeof values);
  Image chain(generateBox(*image, true));
  ASSERT_NE(chain, nullptr);
  float mean;
  std::memcpy(&mean, chain->getData(), 4);
  EXPECT_FLOAT_EQ(mean, (-1.5f + 3.0f + 1e6f + 0.25f) / 4);
}

// A 1 x 1 picture has no smaller level to make, and compressed blocks hold no separate samples to
// average. Both must give null with an unsupported error rather than an empty chain.
TEST(GenerateBox, RefusesWhatItCannotFilter) {
  Image one = madeImage(1, 1, 3, {1, 2, 3});
  Image blocks(new CompressedTextureImage(4, 4, 3, pixel::dxt1Rgb, 1, 8));
  for (const TextureImage* image : {one.get(), blocks.get()}) {
    EXPECT_EQ(generateBox(*image, false), nullptr);
    EXPECT_EQ(lastError(), Error::unsupported);
  }
}

}  // namespace

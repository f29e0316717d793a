// 16-bit PNG files kept at 16 bits (PngReader::loadKeepingDepth): ImageMagick's PNG48, PNG64 and
// 16-bit grey files against its own -depth 16 raw decoding, exactly; a tRNS colour as alpha; the
// size limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/image/pixel_format.h"
#include "cellgl/image/readers/png_reader.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/reader_outcomes.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

struct MagickCase {
  const char* name;
  const char* make;  // ImageMagick options making the file from noise
  const char* raw;   // ImageMagick's raw coder for the reference: rgb, rgba, gray, graya
  int components;
  int format;
};

TEST(Png16Reader, FilesMadeByImageMagickKeepSixteenBits) {
  const MagickCase cases[] = {
      {"PNG48", "PNG48:", "rgb", 3, pixel::rgb},
      {"PNG64", "-alpha set -channel A -evaluate set 37% +channel PNG64:", "rgba", 4, pixel::rgba},
      {"grey", "-colorspace Gray -depth 16 -define png:color-type=0 PNG:", "gray", 1, pixel::luminance},
      {"grey and alpha", "-colorspace Gray -alpha set -channel A -evaluate set 70% +channel -depth 16 "
                         "-define png:color-type=4 PNG:", "graya", 2, pixel::luminanceAlpha},
      {"interlaced RGB", "-interlace PNG PNG48:", "rgb", 3, pixel::rgb},
      {"tRNS colour", "-fill '#ABCDEF012345' -draw 'point 4 2' -transparent '#ABCDEF012345' -depth 16 "
                      "-define png:color-type=2 PNG:", "rgba", 4, pixel::rgba},
  };
  TempDir temp;
  PngReader reader;
  for (const MagickCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string png = temp.file("picture.png"), raw = temp.file("picture.raw");
    ASSERT_EQ(runCommand(std::string("/usr/bin/convert -size 29x13 xc: -seed 5 +noise Random ") + c.make + png), 0);
    ASSERT_EQ(runCommand("/usr/bin/convert " + png + " -depth 16 -endian MSB " + c.raw + ":" + raw), 0);
    auto file = memoryFile(readWholeFile(png));
    std::unique_ptr<TextureImage> image(reader.loadKeepingDepth(file.get()));
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->getSampleType(), SampleType::u16);
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_FALSE(image->isRedGreen());
    EXPECT_EQ(rawTopDown(*image), readWholeFile(raw));
    // The 8-bit path stays as it was.
    file = memoryFile(readWholeFile(png));
    std::unique_ptr<TextureImage> bytes(reader.load(file.get()));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->getSampleType(), SampleType::u8);
  }
}

void putBe32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
  putBe32(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  append(body, data);
  append(out, body);
  putBe32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A 16-bit RGBA PNG of width x height black pixels, its rows deflated in one stream.
Bytes blackRgba16(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  putBe32(header, width);
  putBe32(header, height);
  header.insert(header.end(), {16, 6, 0, 0, 0});
  chunk(out, "IHDR", header);
  z_stream stream = {};
  deflateInit(&stream, 1);
  Bytes row(size_t(width) * 8 + 1, 0), packed(1 << 20), data;
  for (uint32_t y = 0; y <= height; ++y) {
    stream.next_in = row.data();
    stream.avail_in = y < height ? uInt(row.size()) : 0;
    do {
      stream.next_out = packed.data();
      stream.avail_out = uInt(packed.size());
      deflate(&stream, y < height ? Z_NO_FLUSH : Z_FINISH);
      data.insert(data.end(), packed.begin(), packed.begin() + long(packed.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  chunk(out, "IDAT", data);
  chunk(out, "IEND", {});
  return out;
}

// A reader whose load keeps the depth, for the child-process checks.
struct KeepingDepth : ImageReader {
  TextureImage* load(MemoryFile* file) override { return PngReader().loadKeepingDepth(file); }
};

TEST(Png16Reader, SizeLimitCountsBytes) {
  // 8 bytes a pixel: 5792 x 5792 fits 256 MiB, one row more does not (as 8-bit RGBA it would).
  KeepingDepth reader;
  expectBounded(reader, "16-bit RGBA at the limit", blackRgba16(5792, 5790), true, Error::none);
  expectBounded(reader, "16-bit RGBA one row past the limit", blackRgba16(5792, 5795), false, Error::overLimit);
}

}  // namespace

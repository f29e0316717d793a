// Volume DDS files: what saveVolumeDds writes, byte by byte, and what readVolumeDds accepts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/image/volume_dds.h"
#include "cellgl/resource/memory_file.h"
#include "tests/image/file_replacement_checks.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;

// Joins four bytes with the lowest first, so 7C 00 00 00 gives 124. There is no range check:
// callers make sure that offset + 3 lies inside b.
uint32_t u32(const Bytes& b, size_t offset) {
  return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
         uint32_t(b[offset + 3]) << 24;
}

void setU32(Bytes& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A memory file owning a malloc'd copy of bytes, as the library's own files do.
MemoryFile* memoryFile(const Bytes& bytes) {
  return newMemoryFile(bytes, 0);
}

// The file is deleted whether or not the read succeeds, and before the caller looks at volume, so
// volume.data has to outlive the file it was read from.
bool readVolume(const Bytes& bytes, VolumeImage& volume) {
  MemoryFile* file = memoryFile(bytes);
  bool ok = readVolumeDds(file, volume);
  delete file;
  return ok;
}

// Reads the file back while dir is still in scope. A failed save is only recorded, because the
// ASSERT macros cannot be used in a function that returns a value.
Bytes saved(int w, int h, int d, int c, const Bytes& texels) {
  TempDir dir;
  std::string path = dir.file("v.dds");
  EXPECT_TRUE(saveVolumeDds(w, h, d, c, texels.data(), path.c_str()));
  return readWholeFile(path);
}

// Values run 1, 8, 15, 22 and wrap at 256. As 7 is odd, a value comes back only after 256 bytes,
// so swapped channels or a shifted row show up as a mismatch.
Bytes ramp(size_t count) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i)
    b[i] = static_cast<unsigned char>(7 * i + 1);
  return b;
}

TEST(SaveVolumeDds, WritesTheHeaderFieldsForThreeAndFourComponents) {
  struct Case {
    int components;
    uint32_t pixelFlags, bitCount, alphaMask;
  } cases[] = {{3, 0x40, 24, 0}, {4, 0x41, 32, 0xFF000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.components);
    // Width, height and depth all differ, so two fields written in each other's place would be
    // noticed.
    Bytes file = saved(2, 3, 5, c.components, ramp(2 * 3 * 5 * c.components));
    // Stops here on a short file, since u32 would read past its end.
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "DDS ");
    const size_t h = 4;  // header fields relative to the end of the magic
    EXPECT_EQ(u32(file, h + 0), 124u);
    EXPECT_EQ(u32(file, h + 4), 0x00801007u);
    EXPECT_EQ(u32(file, h + 8), 3u);   // height
    EXPECT_EQ(u32(file, h + 12), 2u);  // width
    EXPECT_EQ(u32(file, h + 16), 0u);
    EXPECT_EQ(u32(file, h + 20), 5u);  // depth
    EXPECT_EQ(u32(file, h + 24), 0u);
    for (size_t r = 28; r < 72; r += 4)
      EXPECT_EQ(u32(file, h + r), 0u) << "reserved at " << r;
    EXPECT_EQ(u32(file, h + 72), 32u);
    EXPECT_EQ(u32(file, h + 76), c.pixelFlags);
    EXPECT_EQ(u32(file, h + 80), 0u);
    EXPECT_EQ(u32(file, h + 84), c.bitCount);
    // The masks apply to a little-endian texel, so red is its third byte and blue its first. This
    // is the swap that the next test checks in the texel data.
    EXPECT_EQ(u32(file, h + 88), 0x00FF0000u);
    EXPECT_EQ(u32(file, h + 92), 0x0000FF00u);
    EXPECT_EQ(u32(file, h + 96), 0x000000FFu);
    EXPECT_EQ(u32(file, h + 100), c.alphaMask);
    EXPECT_EQ(u32(file, h + 104), 0x1008u);
    EXPECT_EQ(u32(file, h + 108), 0x200000u);
    for (size_t r = 112; r < 124; r += 4)
      EXPECT_EQ(u32(file, h + r), 0u);
  }
}

TEST(SaveVolumeDds, PadsEachRowAndSwapsRedAndBlue) {
  // rowBytes is the packed row rounded up to a multiple of 4: 3 texels of 3 bytes make 9, stored
  // as 12.
  struct Case {
    const char* name;
    int w, h, d, c;
    size_t rowBytes;
  } cases[] = {
      {"3x1x1 RGB: 9 bytes and 3 of padding", 3, 1, 1, 3, 12},
      {"1x2x2 RGB: 3 bytes and 1 of padding", 1, 2, 2, 3, 4},
      {"4x1x1 RGB needs none", 4, 1, 1, 3, 12},
      {"3x2x1 RGBA needs none", 3, 2, 1, 4, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t texelRow = size_t(c.w) * c.c;
    Bytes texels = ramp(texelRow * c.h * c.d);
    Bytes file = saved(c.w, c.h, c.d, c.c, texels);
    // Slices follow each other with no gap, so the rows of the whole volume form one run: 1x2x2
    // RGB gives 4 rows of 4 bytes, 144 bytes with the header.
    size_t rows = size_t(c.h) * c.d;
    ASSERT_EQ(file.size(), 128 + rows * c.rowBytes);
    for (size_t r = 0; r < rows; ++r) {
      const unsigned char* out = file.data() + 128 + r * c.rowBytes;
      const unsigned char* in = texels.data() + r * texelRow;
      for (int x = 0; x < c.w; ++x) {
        const unsigned char* o = out + x * c.c;
        const unsigned char* i = in + x * c.c;
        EXPECT_EQ(o[0], i[2]);
        EXPECT_EQ(o[1], i[1]);
        EXPECT_EQ(o[2], i[0]);
        if (c.c == 4) {
          EXPECT_EQ(o[3], i[3]);
        }
      }
      for (size_t p = texelRow; p < c.rowBytes; ++p)
        EXPECT_EQ(out[p], 0) << "padding byte " << p << " of row " << r;
    }
  }
}

TEST(SaveVolumeDds, RefusesOtherComponentCountsAndEmptyVolumes) {
  TempDir dir;
  // 64 bytes cover the largest volume asked for below, 2x2x2 with 5 components or 40 bytes, so a
  // wrongly accepted call would still read inside the buffer.
  Bytes texels = ramp(64);
  struct Case {
    int w, h, d, c;
  } cases[] = {{2, 2, 2, 1}, {2, 2, 2, 2}, {2, 2, 2, 5}, {2, 2, 2, 0}, {0, 2, 2, 3}, {2, -1, 2, 3}, {2, 2, 0, 4}};
  for (const Case& c : cases) {
    std::string path = dir.file("refused.dds");
    EXPECT_FALSE(saveVolumeDds(c.w, c.h, c.d, c.c, texels.data(), path.c_str()))
        << c.w << "x" << c.h << "x" << c.d << " with " << c.c;
    EXPECT_TRUE(readWholeFile(path).empty()) << "no file is written";
  }
  EXPECT_FALSE(saveVolumeDds(1, 1, 1, 3, nullptr, dir.file("null.dds").c_str()));
  EXPECT_FALSE(saveVolumeDds(1, 1, 1, 3, texels.data(), dir.file("missing/folder/v.dds").c_str()));
}

// A 2 x 2 x 2 volume of 3 components: 8 rows of 8 padded bytes after the 128-byte header.
bool saveSmallVolume(const std::string& path) {
  const Bytes texels(2 * 2 * 2 * 3, 0x5A);
  return saveVolumeDds(2, 2, 2, 3, texels.data(), path.c_str());
}

TEST(SaveVolumeDds, ReplacesTheFileWholeOrNotAtAll) {
  expectReplacesSymlinksNotWhatTheyPointTo(saveSmallVolume);
  expectFailedWritesKeepTheOldFile(saveSmallVolume);
  expectTheModesOfNewAndReplacedFiles(saveSmallVolume);
}

TEST(ReadVolumeDds, RoundTripsWhatSaveVolumeDdsWrote) {
  // 5x3x2 RGB has rows of 15 bytes stored as 16, so the reader must drop the padding as well as
  // swap the channels back. The RGBA cases have no padding.
  struct Case {
    int w, h, d, c;
  } cases[] = {{3, 1, 1, 3}, {1, 1, 1, 4}, {5, 3, 2, 3}, {3, 2, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.d << "x" << c.c);
    Bytes texels = ramp(size_t(c.w) * c.h * c.d * c.c);
    VolumeImage volume;
    ASSERT_TRUE(readVolume(saved(c.w, c.h, c.d, c.c, texels), volume));
    EXPECT_EQ(volume.width, c.w);
    EXPECT_EQ(volume.height, c.h);
    EXPECT_EQ(volume.depth, c.d);
    EXPECT_EQ(volume.components, c.c);
    ASSERT_NE(volume.data, nullptr);
    EXPECT_EQ(Bytes(volume.data, volume.data + texels.size()), texels);
  }
}

TEST(ReadVolumeDds, RefusesFilesThatAreNotWholeUncompressedVolumes) {
  const Bytes good = saved(5, 2, 2, 3, ramp(5 * 2 * 2 * 3));  // rows of 16 bytes, 128 + 64 in all
  const size_t all = 192;
  // Offsets count from the start of the file, 4 above those in the header test: width is at 16
  // here and at h + 12 there. A separate flag marks a change because offset 0, the magic, is
  // itself a case. Depth 3 would need 96 bytes of rows, and four components 4 rows of 20 bytes,
  // while the file holds 64.
  struct Case {
    const char* name;
    bool changed;   // whether the field at offset is set to value
    size_t offset;
    uint32_t value;
    size_t length;  // bytes kept
  } cases[] = {
      {"empty file", false, 0, 0, 0},
      {"header cut short", false, 0, 0, 127},
      {"last row one byte short", false, 0, 0, all - 1},
      {"magic in lower case", true, 0, uint32_t('d') | 'd' << 8 | 's' << 16 | ' ' << 24, all},
      {"no depth flag", true, 8, 0x00001007, all},
      {"four-character code", true, 80, 0x44, all},
      {"zero width", true, 16, 0, all},
      {"zero height", true, 12, 0, all},
      {"zero depth", true, 24, 0, all},
      {"depth beyond the file", true, 24, 3, all},
      {"alpha flag makes rows longer than the file", true, 80, 0x41, all},
      {"width 2^32 - 1", true, 16, 0xFFFFFFFF, all},
      {"height 2^32 - 1", true, 12, 0xFFFFFFFF, all},
      {"depth 2^32 - 1", true, 24, 0xFFFFFFFF, all},
      {"width x height overflowing 32 bits", true, 16, 0x10000, all},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    if (c.changed)
      setU32(bytes, c.offset, c.value);
    // Cuts after the field is set, so setU32 works on the full 192 bytes.
    bytes.resize(c.length);
    // Fresh for each case, so a null data pointer afterwards shows that the refused read left
    // nothing behind.
    VolumeImage volume;
    EXPECT_FALSE(readVolume(bytes, volume)) << c.name;
    EXPECT_EQ(volume.data, nullptr) << c.name;
  }
  VolumeImage volume;
  EXPECT_TRUE(readVolume(good, volume)) << "the unchanged file is whole";
  Bytes longer = good;
  longer.resize(good.size() + 5, 0xEE);
  EXPECT_TRUE(readVolume(longer, volume)) << "bytes after the last row are ignored";
  EXPECT_FALSE(readVolumeDds(nullptr, volume));
}

// A real 2D DDS file made by ImageMagick carries no depth flag.
TEST(ReadVolumeDds, RefusesATwoDimensionalDdsFromImageMagick) {
  TempDir dir;
  std::string path = dir.file("flat.dds");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:red -define dds:compression=none " + shellQuote(path)), 0);
  Bytes bytes = readWholeFile(path);
  ASSERT_GE(bytes.size(), 128u);
  // Makes sure the input has the property under test, a clear bit 0x800000 in the flags, so that
  // the refusal below is not owed to some other kind of file.
  ASSERT_EQ(u32(bytes, 8) & 0x800000u, 0u);
  VolumeImage volume;
  EXPECT_FALSE(readVolume(bytes, volume));
}

}  // namespace

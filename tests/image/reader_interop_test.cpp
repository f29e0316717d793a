// The BMP and TGA readers on real files from public test suites, checked against ImageMagick's
// decoder and kept as golden tables (tests/image/golden/*.csv, regenerated when
// CELLGL_UPDATE_GOLDEN is set). CELLGL_CONFORMANCE_DIR in the environment overrides the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cellgl/image/readers/bmp_reader.h"
#include "cellgl/image/readers/tga_reader.h"
#include "cellgl/resource/memory_file.h"
#include "tests/image/conformance_golden.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace fs = std::filesystem;

namespace {

// Files of a suite folder, as paths relative to the conformance folder, sorted.
std::vector<std::string> suiteFiles(const std::string& root, const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    fs::path dir = fs::path(root) / folder;
    if (!fs::is_directory(dir))
      continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file())
        files.push_back(folder + "/" + entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::unique_ptr<TextureImage> loadFile(ImageReader& reader, const std::string& path) {
  MemoryFile file(path.c_str());
  if (!file.isOk())
    return nullptr;
  return std::unique_ptr<TextureImage>(reader.load(&file));
}

Bytes dropAlpha(const Bytes& rgba) {
  Bytes out;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    out.insert(out.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return out;
}

// The first pixel (x, y from the bottom) where two images differ, for messages.
std::string firstDifference(const Bytes& ours, const Bytes& theirs, int width, int components) {
  if (ours.size() != theirs.size())
    return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
  for (size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != theirs[i]) {
      size_t pixel = i / components;
      return "first difference at x " + std::to_string(pixel % width) + ", y " +
             std::to_string(pixel / width) + ": " + std::to_string(ours[i]) + " against " +
             std::to_string(theirs[i]);
    }
  return "equal";
}

bool haveImageMagick() {
  return runCommand("/usr/bin/convert -version >/dev/null 2>&1") == 0;
}

uint32_t le32(const Bytes& file, size_t at) {
  return at + 4 <= file.size() ? uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 |
                                     uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24
                               : 0;
}

// Bad files whose faults lie in fields the BMP reader does not read (bfSize, biSizeImage, the
// densities, biClrUsed, the palette's used length) or in run-length data that it clips at the
// image's edges: they decode, and only the golden table holds their pixels.
const std::set<std::string> decodedBadBmp = {
    "b/badbitssize.bmp", "b/baddens1.bmp",   "b/baddens2.bmp",   "b/badfilesize.bmp",
    "b/badpalettesize.bmp", "b/badrle.bmp",  "b/badrle4.bmp",    "b/badrle4bis.bmp",
    "b/badrle4ter.bmp",  "b/badrlebis.bmp",  "b/badrleter.bmp",  "b/pal8badindex.bmp"};

// Run-length files whose streams leave pixels unset (deltas, an early end of bitmap): the
// reader leaves those zero, the suite's reference renders them transparent.
const std::set<std::string> rleWithGaps = {"q/pal4rlecut.bmp", "q/pal4rletrns.bmp",
                                            "q/pal8rlecut.bmp", "q/pal8rletrns.bmp"};

// Files with 16-bit pixels, channel masks or the larger headers, checked against the suite's
// reference render (file name without .png; rgb24prof2.bmp has none, its colour profile makes a
// picture of its own, and is checked against ImageMagick like the rest): channels narrower than 8 bits are widened by repeating their bits
// here and by rounding there, so each sample may differ by one; the reference gives pixels of
// alpha 0 colour 0.
const std::map<std::string, std::string> maskedReference = {
    {"g/rgb16-565.bmp", "rgb16-565"},     {"g/rgb16-565pal.bmp", "rgb16-565"},   {"g/rgb16.bmp", "rgb16"},
    {"g/rgb16bfdef.bmp", "rgb16"},        {"g/rgb32bf.bmp", "rgb24"},            {"g/rgb32bfdef.bmp", "rgb24"},
    {"q/rgb16-231.bmp", "rgb16-231"},     {"q/rgb16-3103.bmp", "rgb16-3103"},    {"q/rgb16faketrns.bmp", "rgb16"},
    {"q/rgb32-111110.bmp", "rgb24"},      {"q/rgb32-7187.bmp", "rgb32-7187"},    {"q/rgb32-xbgr.bmp", "rgb24"},
    {"q/rgb32h52.bmp", "rgb24"},          {"q/rgba16-1924.bmp", "rgba16-1924"},  {"q/rgba16-4444.bmp", "rgba16-4444"},
    {"q/rgba16-5551.bmp", "rgba16-5551"}, {"q/rgba32-1.bmp", "rgba32"},          {"q/rgba32-2.bmp", "rgba32"},
    {"q/rgba32-1010102.bmp", "rgba32-1010102"}, {"q/rgba32-61754.bmp", "rgba32-61754"},
    {"q/rgba32-81284.bmp", "rgba32-81284"},     {"q/rgba32abf.bmp", "rgba32"}, {"q/rgba32h56.bmp", "rgba32"},
    {"g/pal8v4.bmp", "pal8"}, {"g/pal8v5.bmp", "pal8"}, {"q/rgb24prof.bmp", "rgb24"}, {"q/rgb24lprof.bmp", "rgb24"}};

// The worst difference between our samples and the reference render's (RGBA, bottom row
// first), colour skipped where the reference is transparent, alpha compared when we have it.
int worstAgainstReference(const TextureImage& image, const Bytes& reference) {
  int c = image.getNumComponents(), worst = 0;
  const unsigned char* ours = image.getData();
  for (size_t p = 0; p < size_t(image.getWidth()) * image.getHeight(); ++p) {
    const unsigned char* theirs = &reference[p * 4];
    for (int k = 0; k < c; ++k) {
      if (k < 3 && theirs[3] == 0)
        continue;
      worst = std::max(worst, std::abs(int(ours[p * c + k]) - int(theirs[k])));
    }
  }
  return worst;
}

// Questionable files ImageMagick refuses (more than 256 colours, a file size that does not
// match the OS/2 header's): only the golden table holds them.
const std::set<std::string> onlyGoldenBmp = {"q/pal8oversizepal.bmp", "q/pal8os2v2-40sz.bmp"};

TEST(BmpInterop, BmpSuite) {
  std::string root = conformanceDir();
  if (!fs::is_directory(root + "/bmp"))
    GTEST_SKIP() << "no conformance files at " << root << "/bmp (set CELLGL_CONFORMANCE_DIR)";
  ASSERT_TRUE(haveImageMagick()) << "ImageMagick's /usr/bin/convert is needed: run scripts/setup";
  TempDir scratch;
  BmpReader reader;
  std::vector<std::string> rows;
  for (const std::string& name : suiteFiles(root + "/bmp", {"b", "g", "q", "x"})) {
    SCOPED_TRACE(name);
    std::string path = root + "/bmp/" + name;
    Bytes file = readWholeFile(path);
    auto image = loadFile(reader, path);
    rows.push_back(goldenLine(name, image.get()));
    bool bad = name[0] == 'b' || name[0] == 'x';
    if (bad) {
      EXPECT_EQ(image != nullptr, decodedBadBmp.count(name) == 1);
      continue;
    }
    // OS/2 headers, 2 and 64 bits, and the embedded JPEG/PNG compressions are refused,
    // though other decoders read them.
    uint32_t headerSize = le32(file, 14);
    uint32_t bitCount = le32(file, 28) & 0xFFFF;
    uint32_t compression = le32(file, 30);
    bool supported = (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
                      headerSize == 124) &&
                     (bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                      bitCount == 32) &&
                     (compression <= 3 || compression == 6);
    if (!supported) {
      EXPECT_EQ(image, nullptr) << "header " << headerSize << ", " << bitCount << " bits, compression "
                                << compression;
      continue;
    }
    ASSERT_NE(image, nullptr);
    if (onlyGoldenBmp.count(name))
      continue;
    int width = image->getWidth();
    auto masked = maskedReference.find(name);
    if (masked != maskedReference.end()) {
      Bytes reference = imageMagick(scratch, root + "/bmp/reference/" + masked->second + ".png", "RGBA");
      ASSERT_EQ(reference.size(), size_t(width) * image->getHeight() * 4) << masked->second;
      EXPECT_LE(worstAgainstReference(*image, reference), 1) << "against the reference " << masked->second;
      continue;
    }
    Bytes ours = pixels(*image);
    if (image->getNumComponents() == 4)
      ours = dropAlpha(ours);
    if (rleWithGaps.count(name)) {
      std::string base = fs::path(name).stem().string();
      Bytes reference = imageMagick(scratch, root + "/bmp/reference/" + base + ".png", "RGBA");
      ASSERT_EQ(reference.size(), ours.size() / 3 * 4) << "reference render of " << base;
      Bytes expected;
      for (size_t i = 0; i < reference.size(); i += 4)
        for (int c = 0; c < 3; ++c)
          expected.push_back(reference[i + 3] == 0 ? 0 : reference[i + c]);
      EXPECT_EQ(ours, expected) << "pixels the stream sets match the reference, the others are zero; "
                                << firstDifference(ours, expected, width, 3);
      continue;
    }
    Bytes theirs = imageMagick(scratch, path, "RGB");
    ASSERT_FALSE(theirs.empty()) << "ImageMagick cannot decode it";
    if (bitCount == 1) {
      // The 1-bit colour table is not used: index 0 is black and index 1 white, whatever the
      // table says. ImageMagick's colour tells the index apart: entry 0's colour is index 0.
      Bytes expected;
      for (size_t i = 0; i < theirs.size(); i += 3) {
        bool zero = theirs[i] == file[56] && theirs[i + 1] == file[55] && theirs[i + 2] == file[54];
        expected.insert(expected.end(), 3, zero ? 0 : 255);
      }
      EXPECT_EQ(ours, expected) << firstDifference(ours, expected, width, 3);
      continue;
    }
    EXPECT_EQ(ours, theirs) << "differs from ImageMagick: " << firstDifference(ours, theirs, width, 3);
  }
  expectGolden("bmp", rows);
}

// 5-bit value of a sample ImageMagick scaled from 5 bits to 8.
int fiveBits(int sample) {
  return (sample * 31 + 127) / 255;
}

TEST(TgaInterop, TgaSamples) {
  std::string root = conformanceDir();
  if (!fs::is_directory(root + "/tga"))
    GTEST_SKIP() << "no conformance files at " << root << "/tga (set CELLGL_CONFORMANCE_DIR)";
  ASSERT_TRUE(haveImageMagick()) << "ImageMagick's /usr/bin/convert is needed: run scripts/setup";
  TempDir scratch;
  TgaReader reader;
  std::vector<std::string> rows;
  for (const std::string& name : suiteFiles(root, {"tga"})) {
    SCOPED_TRACE(name);
    std::string path = root + "/" + name;
    Bytes file = readWholeFile(path);
    auto image = loadFile(reader, path);
    rows.push_back(goldenLine(name, image.get()));
    ASSERT_NE(image, nullptr) << "every sample is a valid file";
    int imageType = file[2], mapEntryBits = file[7], depth = file[16];
    int width = image->getWidth();
    Bytes ours = pixels(*image);
    // ImageMagick 6 keeps a bottom-origin file's rows in file order, bottom first, and only
    // tags the orientation; top-origin rows it hands over top first.
    bool topOrigin = file[17] & 0x20;
    Bytes theirs = imageMagick(scratch, path, "RGBA", topOrigin);
    ASSERT_EQ(theirs.size(), size_t(width) * image->getHeight() * 4);
    int c = image->getNumComponents();
    if (depth == 16 && (imageType == 3 || imageType == 11)) {
      // Two-byte greyscale: ImageMagick reads it its own way; this reader puts the two bytes
      // through the 16-bit rule like any 16-bit pixel, so every sample is a 5-bit value.
      EXPECT_EQ(c, 3);
      EXPECT_LE(*std::max_element(ours.begin(), ours.end()), 31);
      continue;
    }
    Bytes expected;
    for (size_t i = 0; i < theirs.size(); i += 4) {
      const unsigned char* p = &theirs[i];
      Bytes pixel;
      if (depth == 16 || depth == 15 || (depth == 8 && (mapEntryBits == 15 || mapEntryBits == 16))) {
        // 16-bit values keep their 5-bit channels unscaled, bits 0-4 (blue in TGA's own
        // reading) first.
        pixel = {static_cast<unsigned char>(fiveBits(p[2])), static_cast<unsigned char>(fiveBits(p[1])),
                 static_cast<unsigned char>(fiveBits(p[0]))};
      } else if (depth == 8 && mapEntryBits == 32) {
        // 32-bit colour map entries keep their file order B, G, R, A.
        pixel = {p[2], p[1], p[0], p[3]};
      } else {
        pixel = {p[0], p[1], p[2], p[3]};
      }
      pixel.resize(c);
      append(expected, pixel);
    }
    EXPECT_EQ(ours, expected) << firstDifference(ours, expected, width, c);
  }
  expectGolden("tga", rows);
  // The same pictures stored from the bottom and from the top load alike.
  std::map<std::string, std::string> hashes;
  for (const std::string& row : rows)
    hashes[row.substr(0, row.find(','))] = row.substr(row.find(','));
  for (const char* pair : {"XING_%16.TGA", "XING_%24.TGA", "XING_%32.TGA", "FLAG_%16.TGA", "FLAG_%32.TGA"}) {
    std::string bottom = std::string("tga/") + pair, top = bottom;
    bottom.replace(bottom.find('%'), 1, "B");
    top.replace(top.find('%'), 1, "T");
    EXPECT_EQ(hashes[bottom], hashes[top]) << bottom << " and " << top;
  }
}

}  // namespace

#pragma once
// KTX 1 and KTX 2 files made by the test writer (tests/support/ktx_writer.py), the images they
// hold, and checks of a decoded image against them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cellgl/image/texture_image.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

// A file the writer made and its images, tightly packed in the image's order.
struct WrittenKtx {
  Bytes file;
  Bytes images;
};

// Runs the writer on description (the JSON its header describes), naming the file name in dir.
inline WrittenKtx writeKtx(const TempDir& dir, const std::string& name, const std::string& description) {
  std::string descriptionFile = dir.write(name + ".json", description);
  std::string out = dir.file(name);
  std::string writer = std::string(CELLGL_SOURCE_DIR) + "/tests/support/ktx_writer.py";
  std::string command = "/usr/bin/python3 " + shellQuote(writer) + " " + shellQuote(descriptionFile) + " " + shellQuote(out);
  EXPECT_EQ(runCommand(command), 0) << command;
  return {readWholeFile(out), readWholeFile(out + ".raw")};
}

// Overwrites the 32-bit little-endian field at offset.
inline Bytes patched32(Bytes file, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    file.at(offset + size_t(i)) = static_cast<unsigned char>(value >> (8 * i));
  return file;
}

// The shape an image is expected to have.
struct KtxShapeCase {
  int width, height, depth, layers, faces, levels;
};

// Checks image's shape and that its data, every level, layer, face and slice, is expected.
inline void expectKtxImage(const TextureImage& image, const KtxShapeCase& shape, const Bytes& expected) {
  EXPECT_EQ(image.getWidth(), shape.width);
  EXPECT_EQ(image.getHeight(), shape.height);
  EXPECT_EQ(image.getDepth(), shape.depth);
  EXPECT_EQ(image.getLayers(), shape.layers);
  EXPECT_EQ(image.getFaces(), shape.faces);
  ASSERT_EQ(image.getLevels(), shape.levels);
  const int last = shape.levels - 1;
  int64_t total = image.levelOffset(last) + image.surfaceBytes(last) * shape.layers * shape.faces;
  ASSERT_EQ(total, int64_t(expected.size()));
  for (int level = 0; level < shape.levels; ++level) {
    for (int layer = 0; layer < shape.layers; ++layer) {
      for (int face = 0; face < shape.faces; ++face) {
        const unsigned char* got = image.surface(level, layer, face);
        size_t at = size_t(got - image.getData()), bytes = size_t(image.surfaceBytes(level));
        EXPECT_TRUE(std::equal(got, got + bytes, expected.begin() + long(at)))
            << "level " << level << ", layer " << layer << ", face " << face;
      }
    }
  }
}

// A file of the writer and the image it must decode to.
struct KtxCase {
  const char* name;
  std::string description;  // the writer's, without the version
  KtxShapeCase shape;
  int format;
  int components;
  SampleType type;
  bool srgb;
  Origin origin;
  bool bgr = false;  // stored B, G, R (A): the image holds R, G, B (A)
};

// Writes each case as a file of version and decodes it with reader: the image's format, flags,
// shape and every surface as the writer wrote them.
inline void expectKtxCases(ImageReader& reader, int version, const std::vector<KtxCase>& cases) {
  TempDir dir;
  for (const KtxCase& c : cases) {
    SCOPED_TRACE(c.name);
    WrittenKtx written = writeKtx(dir, "case", "{\"version\": " + std::to_string(version) + ", " + c.description + "}");
    auto image = decode(reader, written.file);
    ASSERT_NE(image, nullptr) << lastErrorMessage();
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_EQ(image->getNumComponents(), c.components);
    EXPECT_EQ(image->isCompressed(), c.description.find("\"block\"") != std::string::npos);
    EXPECT_EQ(image->getSampleType(), c.type);
    EXPECT_EQ(image->isSrgb(), c.srgb);
    EXPECT_EQ(image->getOrigin(), c.origin);
    Bytes expected = written.images;
    for (size_t i = 0; c.bgr && i + 2 < expected.size(); i += size_t(c.components))
      std::swap(expected[i], expected[i + 2]);
    expectKtxImage(*image, c.shape, expected);
  }
}

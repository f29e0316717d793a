// A program that only decodes images: no window, no context, no GL header, no GL library.
// It reads one picture in five formats from files, from memory and from a ZIP, and checks the
// size and the four quadrants of each. Run in a folder holding quadrants.{png,jpg,bmp,tga,dds}
// and quadrants.zip (the same files under zipped/). Exit status 0 when every check passes.

#include <cellgl/error.h>
#include <cellgl/image/image_readers.h>
#include <cellgl/resource/file_lookup.h>
#include <cellgl/resource/memory_file.h>
#include <cellgl/resource/zip_source.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  ++failures;
}

// The picture: 32 x 32, red top left, lime top right, blue bottom left, white bottom right.
struct Quadrant {
  int x, y;  // from the top-left corner of the picture
  unsigned char rgb[3];
};
const Quadrant quadrants[] = {
    {8, 8, {255, 0, 0}}, {24, 8, {0, 255, 0}}, {8, 24, {0, 0, 255}}, {24, 24, {255, 255, 255}}};

void check(const std::string& name, const cellgl::TextureImage* image, bool topRowFirst, int tolerance) {
  if (image == nullptr) {
    fail(name + ": " + cellgl::lastErrorMessage());
    return;
  }
  if (image->getWidth() != 32 || image->getHeight() != 32 || image->getData() == nullptr) {
    fail(name + ": not a 32 x 32 image");
    return;
  }
  int components = image->getNumComponents();
  for (const Quadrant& q : quadrants) {
    int row = topRowFirst ? q.y : 31 - q.y;
    const unsigned char* pixel = image->getData() + (row * 32 + q.x) * components;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(pixel[c] - q.rgb[c]) > tolerance) {
        fail(name + ": pixel (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ") channel " +
             std::to_string(c) + " is " + std::to_string(pixel[c]) + ", not " + std::to_string(q.rgb[c]));
        return;
      }
    }
  }
}

struct Format {
  const char* extension;
  bool compressed;
  bool topRowFirst;
  int tolerance;
};
const Format formats[] = {
    {"png", false, false, 0}, {"jpg", false, false, 8}, {"bmp", false, false, 0},
    {"tga", false, false, 0}, {"dds", false, true, 0}};

}  // namespace

int main() {
  for (const Format& f : formats) {
    std::string name = std::string("quadrants.") + f.extension;
    std::unique_ptr<cellgl::TextureImage> fromFile(cellgl::loadTextureImage(name.c_str()));
    check(name + " from its file", fromFile.get(), f.topRowFirst, f.tolerance);

    cellgl::MemoryFile bytes(name.c_str());
    if (!bytes.isOk()) {
      fail(name + ": cannot read its bytes");
      continue;
    }
    std::unique_ptr<cellgl::TextureImage> fromMemory(
        cellgl::loadTextureImage(bytes.getPtr(0), bytes.getLength(), f.extension));
    check(name + " from memory", fromMemory.get(), f.topRowFirst, f.tolerance);
  }

  if (!cellgl::addZipSource("quadrants.zip"))
    fail(std::string("quadrants.zip: ") + cellgl::lastErrorMessage());
  for (const Format& f : formats) {
    std::string name = std::string("zipped/quadrants.") + f.extension;
    std::unique_ptr<cellgl::TextureImage> zipped(cellgl::loadTextureImage(name.c_str()));
    check(name + " from the ZIP", zipped.get(), f.topRowFirst, f.tolerance);
  }

  std::unique_ptr<cellgl::TextureImage> missing(cellgl::loadTextureImage("nowhere.png"));
  if (missing != nullptr || cellgl::lastError() != cellgl::Error::notFound)
    fail("a missing file is not reported as notFound");

  if (failures == 0)
    std::printf("decode-only consumer: every check passed\n");
  return failures == 0 ? 0 : 1;
}

// The registry's first use, in a process of its own: a reader registered before it takes a
// built-in key, and openFile alone registers the built-in readers.
#include <gtest/gtest.h>

#include <string>

#include "cellgl/image/image_readers.h"
#include "cellgl/resource/file_lookup.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

class OnePixelReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile*) override {
    auto* image = new TextureImage(1, 1, 1);
    uint32_t value = packRgba(42, 0, 0, 0);
    image->putLine(0, &value);
    return image;
  }
};

TEST(ImageReaderRegistry, EarlyRegistrationTakesABuiltInKeyAndOpenFileRegistersTheRest) {
  TempDir dir;
  std::string tga = dir.write("any.tga", std::string("not a real TGA"));

  auto own = std::make_unique<OnePixelReader>();
  ASSERT_TRUE(registerImageReader("TGA", own.get())) << "before the first use the key is free";
  own.release();

  delete openFile(dir.file("nothing-here").c_str());
  OnePixelReader probe;
  EXPECT_FALSE(registerImageReader("bmp", &probe)) << "openFile registered the built-in readers";

  std::unique_ptr<TextureImage> image(loadTextureImage(tga.c_str()));
  ASSERT_NE(image, nullptr) << "the early reader kept its key";
  EXPECT_EQ(pixels(*image), Bytes{42});
}

}  // namespace

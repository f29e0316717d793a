// Screenshots of a double-buffered window 101 pixels wide: rows of 303 bytes that no alignment pads.

#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cellgl/image/image_readers.h"
#include "cellgl/texture/screenshot.h"
#include "tests/image/file_replacement_checks.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;

const int windowWidth = 101;
const int windowHeight = 37;

// The colour of window pixel (x, y), y counted from the bottom: every pixel differs from its
// neighbours in all three channels, so a row shifted by a byte or flipped cannot match.
Bytes expectedPixel(int x, int y) {
  return {static_cast<unsigned char>(x * 2 + 1), static_cast<unsigned char>(y * 6 + 3),
          static_cast<unsigned char>((x + y) * 5 & 255)};
}

// The pattern drawn into buffer over the whole window.
void drawPattern(GLenum buffer) {
  Bytes image;
  for (int y = 0; y < windowHeight; ++y)
    for (int x = 0; x < windowWidth; ++x) {
      Bytes p = expectedPixel(x, y);
      image.insert(image.end(), p.begin(), p.end());
    }
  glViewport(0, 0, windowWidth, windowHeight);
  glDrawBuffer(buffer);
  glRasterPos2f(-1.0f, -1.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDrawPixels(windowWidth, windowHeight, GL_RGB, GL_UNSIGNED_BYTE, image.data());
  glFinish();
  glDrawBuffer(GL_BACK);
}

class ScreenshotTest : public GlTest {
 protected:
  void SetUp() override {
    // The first window of the program decides the size: this one is 101 wide, double-buffered.
    ASSERT_TRUE(ensureGlContext(windowWidth, windowHeight)) << "needs an X display";
    GlTest::SetUp();
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), windowWidth);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), windowHeight);
    // Let the window be mapped before anything is drawn into it.
    for (int i = 0; i < 20; ++i)
      glutMainLoopEvent();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // Drawn straight into the front buffer for the one-argument form: Mesa's software path keeps
    // a front buffer of its own for reading that a buffer swap does not refresh.
    drawPattern(GL_FRONT);
  }
  TempDir dir;
};

// The one-argument form reads the front buffer and restores the read state it changes.
TEST_F(ScreenshotTest, WritesAHeaderAndUnpaddedRowsOfBgr) {
  std::string file = dir.file("shot.tga");
  glClear(GL_COLOR_BUFFER_BIT);  // the back buffer differs from the front one
  // Pack state a program may have left: each would shift or skip the rows read.
  const std::pair<GLenum, GLint> packState[] = {
      {GL_PACK_ALIGNMENT, 4}, {GL_PACK_ROW_LENGTH, 150}, {GL_PACK_SKIP_PIXELS, 3}, {GL_PACK_SKIP_ROWS, 2}};
  for (const auto& p : packState)
    glPixelStorei(p.first, p.second);
  glReadBuffer(GL_BACK);
  ASSERT_TRUE(saveScreenshot(file.c_str()));
  for (const auto& p : packState) {
    GLint value = 0;
    glGetIntegerv(p.first, &value);
    EXPECT_EQ(value, p.second) << "pack parameter 0x" << std::hex << p.first << " is restored";
    glPixelStorei(p.first, p.first == GL_PACK_ALIGNMENT ? 4 : 0);
  }
  GLint readBuffer = 0;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  EXPECT_EQ(readBuffer, GL_BACK);
  Bytes bytes = readWholeFile(file);
  ASSERT_EQ(bytes.size(), 18u + size_t(windowWidth) * 3 * windowHeight) << "101 x 3 bytes per row";
  const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, windowWidth, 0, windowHeight, 0, 24, 0};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 18), header);
  for (int y = 0; y < windowHeight; ++y)
    for (int x = 0; x < windowWidth; ++x) {
      const unsigned char* p = bytes.data() + 18 + (size_t(y) * windowWidth + x) * 3;
      Bytes want = expectedPixel(x, y);
      ASSERT_EQ(Bytes({p[2], p[1], p[0]}), want) << "pixel " << x << "," << y << " from the bottom";
    }
}

// What a program sees: draw, save, swap. The back buffer holds the frame only before the swap.
TEST_F(ScreenshotTest, SavedFrameDecodesThroughOurReaderAndImageMagick) {
  for (GLenum buffer : {GLenum(GL_BACK), GLenum(GL_FRONT)}) {
    SCOPED_TRACE(buffer == GL_BACK ? "GL_BACK" : "GL_FRONT");
    std::string file = dir.file("shot.tga");
    // Both buffers black first, so reading the other buffer cannot pass.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDrawBuffer(GL_FRONT_AND_BACK);
    glClear(GL_COLOR_BUFFER_BIT);
    drawPattern(buffer);
    ASSERT_TRUE(saveScreenshot(file.c_str(), buffer));
    glutSwapBuffers();
    glFinish();

    std::unique_ptr<TextureImage> image(loadTextureImage(file.c_str()));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getWidth(), windowWidth);
    ASSERT_EQ(image->getHeight(), windowHeight);
    ASSERT_EQ(image->getNumComponents(), 3);
    Bytes ours(image->getData(), image->getData() + size_t(windowWidth) * windowHeight * 3);

    // ImageMagick gives rows top first once it honours the file's bottom-left origin.
    std::string raw = dir.file("shot.rgb");
    ASSERT_EQ(runCommand("/usr/bin/convert " + shellQuote(file) + " -auto-orient -depth 8 " +
                         shellQuote("rgb:" + raw)), 0);
    Bytes magick = readWholeFile(raw);
    ASSERT_EQ(magick.size(), size_t(windowWidth) * windowHeight * 3);

    for (int y = 0; y < windowHeight; ++y)
      for (int x = 0; x < windowWidth; ++x) {
        Bytes want = expectedPixel(x, y);
        const unsigned char* o = ours.data() + (size_t(y) * windowWidth + x) * 3;  // row 0 at the bottom
        const unsigned char* m = magick.data() + (size_t(windowHeight - 1 - y) * windowWidth + x) * 3;
        ASSERT_EQ(Bytes(o, o + 3), want) << "our reader at " << x << "," << y;
        ASSERT_EQ(Bytes(m, m + 3), want) << "ImageMagick at " << x << "," << y;
      }
  }
}

// The size and origin come from the viewport, not from the window.
TEST_F(ScreenshotTest, SavesTheViewportRectangle) {
  struct Case {
    int x, y, width, height;
  } cases[] = {{0, 0, windowWidth, windowHeight}, {7, 3, 50, 20}, {windowWidth - 1, windowHeight - 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    std::string file = dir.file("part.tga");
    glViewport(c.x, c.y, c.width, c.height);
    bool saved = saveScreenshot(file.c_str(), GL_FRONT);
    glViewport(0, 0, windowWidth, windowHeight);
    ASSERT_TRUE(saved);
    Bytes bytes = readWholeFile(file);
    ASSERT_EQ(bytes.size(), 18u + size_t(c.width) * 3 * c.height);
    EXPECT_EQ(bytes[12] | bytes[13] << 8, c.width);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const unsigned char* p = bytes.data() + 18 + (size_t(y) * c.width + x) * 3;
        ASSERT_EQ(Bytes({p[2], p[1], p[0]}), expectedPixel(c.x + x, c.y + y)) << x << "," << y;
      }
  }
}

TEST_F(ScreenshotTest, ReplacesALargerOlderFileWholly) {
  std::string file = dir.write("shot.tga", Bytes(200000, 0xA5));
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(saveScreenshot(file.c_str()));
  Bytes bytes = readWholeFile(file);
  ASSERT_EQ(bytes.size(), 18u + size_t(windowWidth) * 3 * windowHeight);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "an existing file keeps its mode";
}

TEST_F(ScreenshotTest, CreatesTheFileReadableByAllWritableByTheOwner) {
  struct Case {
    mode_t umask, expected;
  } cases[] = {{0, 0644}, {022, 0644}, {077, 0600}};
  for (const Case& c : cases) {
    std::string file = dir.file("new" + std::to_string(c.umask) + ".tga");
    mode_t old = umask(c.umask);
    bool saved = saveScreenshot(file.c_str());
    umask(old);
    ASSERT_TRUE(saved);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.expected) << "umask " << c.umask;
  }
  EXPECT_FALSE(saveScreenshot(dir.file("no/such/folder/shot.tga").c_str()));
  EXPECT_FALSE(saveScreenshot(nullptr));
}

TEST_F(ScreenshotTest, ReplacesTheFileWholeOrNotAtAll) {
  auto save = [](const std::string& path) { return saveScreenshot(path.c_str(), GL_FRONT); };
  expectReplacesSymlinksNotWhatTheyPointTo(save);
  expectFailedWritesKeepTheOldFile(save);
}

// A buffer GL refuses to read: the gl reason, no file, read state restored, no GL error left.
TEST_F(ScreenshotTest, ReportsTheGlErrorOfABufferThatCannotBeRead) {
  std::string file = dir.file("none.tga");
  glReadBuffer(GL_BACK);
  for (GLenum buffer : {GLenum(GL_AUX3), GLenum(GL_TEXTURE_2D)}) {
    EXPECT_FALSE(saveScreenshot(file.c_str(), buffer));
    EXPECT_EQ(lastError(), Error::gl);
    EXPECT_NE(std::string(lastErrorMessage()).find("GL error 0x050"), std::string::npos)
        << lastErrorMessage();
    EXPECT_FALSE(std::filesystem::exists(file));
    GLint readBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(readBuffer, GL_BACK);
  }
}

}  // namespace

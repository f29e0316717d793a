// TGA screenshot: the 18-byte header of an uncompressed true-colour image (type 2, 24 bits,
// origin bottom left), then the rows as B, G, R, bottom row first, no padding.

#include "cellgl/texture/screenshot.h"

#include <cstdlib>

#include "cellgl/error_state.h"
#include "cellgl/image/file_replacement.h"
#include "cellgl/texture/texture_objects.h"

namespace cellgl {

namespace {

// Pack state the read sets, with the values it needs: tight rows from the start of the buffer.
const GLenum packParameters[] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS,
                                 GL_PACK_SKIP_ROWS, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST};
const GLint packValues[] = {1, 0, 0, 0, GL_FALSE, GL_FALSE};
constexpr int packCount = sizeof packParameters / sizeof packParameters[0];

}  // namespace

bool saveScreenshot(const char* fileName) {
  return saveScreenshot(fileName, GL_FRONT);
}

bool saveScreenshot(const char* fileName, GLenum buffer) {
  if (fileName == nullptr)
    return setError(Error::invalidArgument, "saveScreenshot: no file name");
  if (!haveCurrentContext("saveScreenshot"))
    return false;
  // The viewport is the rectangle the program draws into; GL starts it at the whole drawable.
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  int width = viewport[2];
  int height = viewport[3];
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
    setError(Error::unsupported, "a viewport of %d x %d does not fit a TGA file", width, height);
    prefixError(fileName);
    return false;
  }
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  unsigned char* pixels = static_cast<unsigned char*>(malloc(size));
  if (pixels == nullptr) {
    setError(Error::outOfMemory, "no memory for %d x %d pixels", width, height);
    prefixError(fileName);
    return false;
  }

  GLint readBuffer = GL_BACK;
  GLint saved[packCount] = {};
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  for (int i = 0; i < packCount; ++i) {
    glGetIntegerv(packParameters[i], &saved[i]);
    glPixelStorei(packParameters[i], packValues[i]);
  }
  glReadBuffer(buffer);
  glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  bool read = glSucceeded(fileName);
  for (int i = 0; i < packCount; ++i)
    glPixelStorei(packParameters[i], saved[i]);
  glReadBuffer(static_cast<GLenum>(readBuffer));
  if (!read) {
    free(pixels);
    return false;
  }

  unsigned char header[18] = {};
  header[2] = 2;
  header[12] = static_cast<unsigned char>(width);
  header[13] = static_cast<unsigned char>(width >> 8);
  header[14] = static_cast<unsigned char>(height);
  header[15] = static_cast<unsigned char>(height >> 8);
  header[16] = 24;
  for (size_t i = 0; i < size; i += 3) {
    unsigned char red = pixels[i];
    pixels[i] = pixels[i + 2];
    pixels[i + 2] = red;
  }
  FileReplacement file(fileName);
  bool ok = file.write(header, sizeof header) && file.write(pixels, size) && file.commit();
  free(pixels);
  return ok;
}

}  // namespace cellgl

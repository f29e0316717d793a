// TGA screenshot: the 18-byte header of an uncompressed true-colour image (type 2, 24 bits,
// origin bottom left), then the rows as B, G, R, bottom row first, no padding.

#include "cellgl/texture/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool saveScreenshot(const char* fileName) {
  return saveScreenshot(fileName, GL_FRONT);
}

bool saveScreenshot(const char* fileName, GLenum buffer) {
  if (fileName == nullptr)
    return false;
  // The viewport is the rectangle the program draws into; GL starts it at the whole drawable.
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  int width = viewport[2];
  int height = viewport[3];
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
    return false;
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  unsigned char* pixels = static_cast<unsigned char*>(malloc(size));
  if (pixels == nullptr)
    return false;

  GLint readBuffer = GL_BACK;
  GLint packAlignment = 4;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glReadBuffer(buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glReadBuffer(static_cast<GLenum>(readBuffer));

  unsigned char header[18] = {};
  header[2] = 2;
  header[12] = static_cast<unsigned char>(width);
  header[13] = static_cast<unsigned char>(width >> 8);
  header[14] = static_cast<unsigned char>(height);
  header[15] = static_cast<unsigned char>(height >> 8);
  header[16] = 24;

  int fd = open(nativePath(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    free(pixels);
    return false;
  }
  for (size_t i = 0; i < size; i += 3) {
    unsigned char red = pixels[i];
    pixels[i] = pixels[i + 2];
    pixels[i + 2] = red;
  }
  bool ok = writeAll(fd, header, sizeof header) && writeAll(fd, pixels, size);
  ok = (close(fd) == 0) && ok;
  free(pixels);
  return ok;
}

}  // namespace cellgl

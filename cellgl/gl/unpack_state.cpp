#include "cellgl/gl/unpack_state.h"

#include "cellgl/gl/extensions.h"

namespace cellgl {

namespace {

// The fields an upload needs at these values, in the order they are saved.
struct Field {
  GLenum name;
  GLint upload;
};

constexpr Field fields[] = {
    {GL_UNPACK_ALIGNMENT, 1},   {GL_UNPACK_ROW_LENGTH, 0},   {GL_UNPACK_SKIP_PIXELS, 0},
    {GL_UNPACK_SKIP_ROWS, 0},   {GL_UNPACK_IMAGE_HEIGHT, 0}, {GL_UNPACK_SKIP_IMAGES, 0},
};

}  // namespace

UnpackState::UnpackState() {
  static_assert(sizeof(fields) / sizeof(fields[0]) == fieldCount, "one slot per field");
  for (int i = 0; i < fieldCount; ++i) {
    glGetIntegerv(fields[i].name, &saved[i]);
    if (saved[i] != fields[i].upload)
      glPixelStorei(fields[i].name, fields[i].upload);
  }
  // Pixel-unpack buffers came with GL 2.1; a bound one would turn the data pointer into an offset.
  hasBuffer = glBindBuffer != nullptr && getGlVersion() >= 21;
  if (hasBuffer) {
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
    if (buffer != 0)
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
}

UnpackState::~UnpackState() {
  for (int i = 0; i < fieldCount; ++i) {
    if (saved[i] != fields[i].upload)
      glPixelStorei(fields[i].name, saved[i]);
  }
  if (hasBuffer && buffer != 0)
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer));
}

}  // namespace cellgl

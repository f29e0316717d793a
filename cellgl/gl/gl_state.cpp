/*
 * Drains GL's pending errors, words them, and shields texture uploads from the caller's
 * pixel-unpack settings. The guards read the caller's values when built and write them back when
 * destroyed, so the same context must be current at both ends. Guards may nest if they end in
 * reverse order.
 */
#include "cellgl/gl/gl_state.h"

#include <cstdio>

#include "cellgl/gl/gl_api.h"

namespace cellgl {

namespace {

// The unpack parameters an upload from client memory depends on, alignment first; the last
// two exist from GL 1.2 on.
const GLenum unpackNames[] = {GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH,   GL_UNPACK_SKIP_ROWS,
                              GL_UNPACK_SKIP_PIXELS, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES};

int unpackNamesKnown() {
  return getGlVersion() >= 12 ? 6 : 4;
}

}  // namespace

GLenum takeGlErrors() {
  GLenum first = glGetError();
  if (first == GL_NO_ERROR)
    return first;
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  return first;
}

std::string glErrorText(GLenum error) {
  char code[8];
  // The mask leaves at most four hex digits, so the code and its terminator fit in 8 bytes.
  std::snprintf(code, sizeof code, "%04x", error & 0xffffu);
  const GLubyte* text = gluErrorString(error);
  return std::string("GL error 0x") + code + " (" + (text != nullptr ? reinterpret_cast<const char*>(text) : "unknown") +
         ")";
}

NoUnpackBuffer::NoUnpackBuffer() : buffer(0) {
  // buffer stays 0 here, and the destructor then makes no GL call.
  if (getGlVersion() < 21)
    return;
  buffer = getInteger(GL_PIXEL_UNPACK_BUFFER_BINDING);
  if (buffer != 0)
    pickCall(glBindBufferARB, glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
}

NoUnpackBuffer::~NoUnpackBuffer() {
  if (buffer != 0)
    pickCall(glBindBufferARB, glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer));
}

UnpackState::UnpackState(GLint alignment) : saved{} {
  const int known = unpackNamesKnown();
  for (int i = 0; i < known; ++i) {
    glGetIntegerv(unpackNames[i], &saved[i]);
    // Only index 0 takes the alignment; zero elsewhere means no skips and rows as long as the
    // image is wide.
    glPixelStorei(unpackNames[i], i == 0 ? alignment : 0);
  }
}

UnpackState::~UnpackState() {
  const int known = unpackNamesKnown();
  for (int i = 0; i < known; ++i)
    glPixelStorei(unpackNames[i], saved[i]);
}

}  // namespace cellgl

#pragma once
// Small GL state helpers shared by the library's sources (never installed).

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "cellgl/gl/extensions.h"

namespace cellgl {

// Takes every error GL holds and returns the first, GL_NO_ERROR when it holds none. A lost
// context reports GL_CONTEXT_LOST for ever: the drain stops after a few.
GLenum takeGlErrors();

// "GL error 0x0502 (invalid operation)", the words a reason gives for a GL error.
std::string glErrorText(GLenum error);

// One integer of GL state; 0 when the query fails.
inline int getInteger(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

inline bool isCubeFace(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// A cube-map face is not a texture target of its own: it binds, and keeps its parameters, as the
// whole cube map.
inline GLenum parameterTarget(GLenum target) {
  return isCubeFace(target) ? GL_TEXTURE_CUBE_MAP : target;
}

// The entry point to call in the current context: the core name in a core profile, where the
// extension interfaces may be gone, the extension name in any other context, as always.
template <typename Call>
Call pickCall(bool core, Call extensionName, Call coreName) {
  return core ? coreName : extensionName;
}

// The same for the current context, asked at each call; objects that keep GL names decide once,
// when they make them, and pass core.
template <typename Call>
Call pickCall(Call extensionName, Call coreName) {
  return pickCall(isCoreProfile(), extensionName, coreName);
}

// While it lives, no pixel-unpack buffer is bound, so texture calls read client memory (or, given
// null, none); the caller's buffer is bound again at the end. Contexts before 2.1 have none.
class NoUnpackBuffer {
 public:
  NoUnpackBuffer();
  ~NoUnpackBuffer();
  NoUnpackBuffer(const NoUnpackBuffer&) = delete;
  NoUnpackBuffer& operator=(const NoUnpackBuffer&) = delete;

 private:
  GLint buffer;
};

// The unpack state of an upload from tightly packed client memory: the given row alignment, no
// row length, skips or image height, and no pixel-unpack buffer. The caller's state comes back
// at the end.
class UnpackState {
 public:
  explicit UnpackState(GLint alignment);
  ~UnpackState();
  UnpackState(const UnpackState&) = delete;
  UnpackState& operator=(const UnpackState&) = delete;

 private:
  static const int count = 6;
  GLint saved[count];
  NoUnpackBuffer noBuffer;
};

}  // namespace cellgl

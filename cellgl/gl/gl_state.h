#pragma once
// Small GL state helpers shared by the library's sources (never installed).

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/gl/extensions.h"

namespace cellgl {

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
Call pickCall(Call extensionName, Call coreName) {
  return isCoreProfile() ? coreName : extensionName;
}

}  // namespace cellgl

#include "cellgl/texture/texture_objects.h"

#include "cellgl/error_state.h"

namespace cellgl {

GLuint beginTexture(GLenum target, GLint wrap) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(target, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
  if (target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_3D)
    glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
  return texture;
}

GLint minFilter(bool mipmap) {
  return mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
}

bool glSucceeded(const char* name) {
  GLenum first = glGetError();
  if (first == GL_NO_ERROR)
    return true;
  // A lost context reports GL_CONTEXT_LOST for ever; the bound keeps the drain finite.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  const GLubyte* text = gluErrorString(first);
  setError(Error::gl, "GL error 0x%04x (%s)", first,
           text != nullptr ? reinterpret_cast<const char*>(text) : "unknown");
  prefixError(name);
  return false;
}

GLuint finishTexture(GLuint texture, const char* name) {
  if (glSucceeded(name))
    return texture;
  glDeleteTextures(1, &texture);
  return 0;
}

}  // namespace cellgl

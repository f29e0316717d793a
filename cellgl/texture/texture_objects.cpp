#include "cellgl/texture/texture_objects.h"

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

}  // namespace cellgl

/*
 * Holds the common opening and closing steps of texture creation, and hides the differences
 * between core and compatibility contexts from the makers. A maker checks for a context, begins a
 * texture, sends its texels and finishes, which deletes the texture if GL reports an error. The
 * functions keep no state of their own: most act on whatever texture is bound to target, so the
 * binding must last until the end.
 */
#include "cellgl/texture/texture_objects.h"

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/gl/window_system.h"
#include "cellgl/image/compressed_format.h"

namespace cellgl {

GLuint beginTexture(GLenum target, GLint wrap) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(target, texture);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
  if (target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_3D)
    glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
  return texture;
}

void beginDriverMipmaps(GLenum target) {
  // The parameter rebuilds the chain whenever level 0 changes, so it must precede the upload; core
  // profiles removed it and would raise GL_INVALID_ENUM.
  if (!isCoreProfile())
    glTexParameteri(target, GL_GENERATE_MIPMAP, GL_TRUE);
}

void endDriverMipmaps(GLenum target) {
  if (isCoreProfile() && glGenerateMipmap != nullptr)
    glGenerateMipmap(target);
}

CoreFormat coreFormatOf(GLenum format, int components) {
  switch (format) {
    case GL_ALPHA: return {GL_R8, GL_RED, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    case GL_LUMINANCE: return {GL_R8, GL_RED, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    case GL_LUMINANCE_ALPHA: return {GL_RG8, GL_RG, {GL_RED, GL_RED, GL_RED, GL_GREEN}};
    default: break;
  }
  // Three components give GL_RGB8 and any other count GL_RGBA8; GL_BGR keeps its transfer format,
  // so GL reorders the bytes itself.
  return {components == 3 ? GL_RGB8 : GL_RGBA8, format, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
}

void setSwizzle(GLenum target, const GLint swizzle[4]) {
  glTexParameteriv(parameterTarget(target), GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

GLint minFilter(bool mipmap) {
  return mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
}

bool haveCurrentContext(const char* call) {
  if (currentContext() != nullptr)
    return true;
  return setError(Error::gl, "%s: no current GL context", call);
}

bool driverHas(const CompressedFormat& format) {
  const char* missing = nullptr;
  // Either of the first two extensions is enough; andExtension is tested only after that passes,
  // so one failure is reported at a time.
  if (!isExtensionSupported(format.extension) &&
      (format.orExtension == nullptr || !isExtensionSupported(format.orExtension)))
    missing = format.extension;
  else if (format.andExtension != nullptr && !isExtensionSupported(format.andExtension))
    missing = format.andExtension;
  if (missing == nullptr)
    return true;
  return setError(Error::unsupported, "%s textures need %s%s%s, which the driver lacks", format.name, missing,
                  missing == format.extension && format.orExtension != nullptr ? " or " : "",
                  missing == format.extension && format.orExtension != nullptr ? format.orExtension : "");
}

bool glSucceeded(const char* name) {
  GLenum first = takeGlErrors();
  if (first == GL_NO_ERROR)
    return true;
  // The reason must be set before prefixError puts the name in front of it.
  setError(Error::gl, "%s", glErrorText(first).c_str());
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

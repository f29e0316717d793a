#pragma once
// Steps shared by the library's texture makers (texture_utils, normal_map, volume_dds); not
// installed.

#include "cellgl/gl/gl_api.h"

namespace cellgl {

// The first steps of every texture the library makes: a new texture name bound to target,
// byte-aligned unpacking, and wrap on the S and T axes (and R for a cube map or a volume).
GLuint beginTexture(GLenum target, GLint wrap);
// Trilinear minification with mipmap, linear without.
GLint minFilter(bool mipmap);

// True when GL holds no error. Otherwise takes every pending error, records the first as the gl
// reason ("name: GL error 0x0502 (invalid operation)", name escaped) and returns false. GL does
// not say which call set an error, so one the program left pending counts too.
bool glSucceeded(const char* name);
// texture when GL holds no error; otherwise deletes it and returns 0, the reason set as above.
GLuint finishTexture(GLuint texture, const char* name);

}  // namespace cellgl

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

}  // namespace cellgl

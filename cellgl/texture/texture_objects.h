#pragma once
// Steps shared by the library's texture makers (texture_utils, normal_map, volume_dds); not
// installed.

#include "cellgl/gl/gl_api.h"

namespace cellgl {

struct CompressedFormat;

// The first steps of every texture the library makes: a new texture name bound to target and
// wrap on the S and T axes (and R for a cube map or a volume).
GLuint beginTexture(GLenum target, GLint wrap);

// Mip levels the driver builds from level 0 of the texture bound to target (a cube map, not a
// face): begin sets GL_GENERATE_MIPMAP before level 0 is sent in a compatibility context, end
// calls glGenerateMipmap once level 0 is in (every face of a cube map) in a core one.
void beginDriverMipmaps(GLenum target);
void endDriverMipmaps(GLenum target);

// How uncompressed pixels of format (GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA
// and the BGR forms) with components bytes per pixel upload in a core context: a sized internal
// format, the transfer format, and the swizzle that samples them as the compatibility format
// does (alpha as (0, 0, 0, r), luminance as (r, r, r, 1), luminance-alpha as (r, r, r, g)).
struct CoreFormat {
  GLint internalFormat;
  GLenum format;
  GLint swizzle[4];
};
CoreFormat coreFormatOf(GLenum format, int components);
// Sets swizzle on the texture bound to target (a face's goes to its cube map).
void setSwizzle(GLenum target, const GLint swizzle[4]);
// Trilinear minification with mipmap, linear without.
GLint minFilter(bool mipmap);

// True when a GL context is current on the calling thread; otherwise records the gl reason
// "call: no current GL context" and returns false. Every texture maker asks first: without a
// context GL calls do nothing, and a texture name 0 would come back with no reason.
bool haveCurrentContext(const char* call);

// True when the driver has what a block-compressed format needs; otherwise records which
// extension it lacks (unsupported).
bool driverHas(const CompressedFormat& format);

// True when GL holds no error. Otherwise takes every pending error, records the first as the gl
// reason ("name: GL error 0x0502 (invalid operation)", name escaped) and returns false. GL does
// not say which call set an error, so one the program left pending counts too.
bool glSucceeded(const char* name);
// texture when GL holds no error; otherwise deletes it and returns 0, the reason set as above.
GLuint finishTexture(GLuint texture, const char* name);

}  // namespace cellgl

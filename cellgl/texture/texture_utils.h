#pragma once
// One-call GL texture objects: 1D, 2D and rectangle textures from an image file, cube maps from
// six files or one cube-map DDS file, and the normalization cube map. Each returns the new
// texture's name, left bound to its target on the active unit, or 0; a texture made before a
// failure is deleted again. mipmap builds every mip level and selects trilinear minification.
// A failure sets the reason (cellgl/error.h): the file's, gl with the GL error an upload left, or
// unsupported when the driver lacks what the image needs. Call these on the thread whose GL
// context is current. They work in a core-profile context too (uploadImage says what images
// become there); the cube-map enable they leave applies to a compatibility context only.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"
#include "cellgl/image/normal_map.h"
#include "cellgl/image/texture_image.h"
#include "cellgl/math/vector.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// Sends image to the texture bound to target (GL_TEXTURE_1D, or any 2D-like target), building
// every mipmap level when mipmaps is set: with GLU in a compatibility context, with
// glGenerateMipmap at the image's own size in a core one. In a core context one component
// uploads as GL_R8 sampled as (0, 0, 0, r), luminance-alpha as GL_RG8 sampled as (r, r, r, g),
// through the texture swizzle; a cube-map face gets level 0 only there (the cube map is
// mipmapped once its six faces are in). A compressed image sends its stored levels (level 0
// only without mipmaps; with mipmaps and a single level GL generates the chain), never more
// than the chain down to 1 x 1; a chain that stops short of 1 x 1 sets GL_TEXTURE_MAX_LEVEL to
// its last level. Images of u16, f16 and f32 samples and of the packed formats go to their sized
// formats (pixel_transfer: GL_RGBA16 with GL_UNSIGNED_SHORT, GL_RGBA16F with GL_HALF_FLOAT,
// GL_RGB32F with GL_FLOAT, GL_RGB10_A2, GL_R11F_G11F_B10F, GL_RGB9_E5; red and red-green data
// as GL_R* and GL_RG*; grey as the luminance formats in compatibility, swizzled GL_R* and GL_RG*
// in core), with their stored levels or the driver's chain, as compressed images do. The unpack
// state is the caller's again afterwards. False, without a GL call, when there is no data or no
// pixel format, for a compressed image whose format is unknown, whose chain is beyond
// imageByteCeiling, or that the driver lacks the entry point or an extension for, and for a
// float, red-green or packed format a compatibility context lacks (the reason names it).
bool uploadImage(const TextureImage& image, GLenum target, bool mipmaps);

// Loads fileName and uploads it to the texture bound to target; sets the minification filter.
bool uploadTextureFile(GLenum target, bool mipmap, const char* fileName);

GLuint createTexture2D(bool mipmap, const char* fileName);
GLuint createTexture1D(bool mipmap, const char* fileName);
// Never mipmapped; clamped (to the edge in a core profile), linear minification, nearest
// magnification.
GLuint createTextureRect(const char* fileName);
// Faces in the order +X, -X, +Y, -Y, +Z, -Z; leaves GL_TEXTURE_CUBE_MAP enabled.
GLuint createCubeMap(bool mipmap, const char* fileNames[6]);
// The faces of one cube-map DDS file; leaves GL_TEXTURE_CUBE_MAP enabled.
GLuint createCubeMapFromDds(bool mipmap, const char* fileName);
// size x size RGB texels per face, each the unit vector through the texel's centre, encoded as
// trunc(127 v + 128); leaves GL_TEXTURE_CUBE_MAP disabled.
GLuint createNormalizationCubeMap(int size, bool mipmap);

// The unit vector from the cube's centre through the centre of texel (x, y) of face (0..5 for
// +X, -X, +Y, -Y, +Z, -Z) of a size x size face. Another face only normalises v.
void getCubeVector(int face, int size, int x, int y, Vector3& v);

}  // namespace cellgl
CELLGL_PUBLIC_END

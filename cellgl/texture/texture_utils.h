#pragma once
// One-call GL texture objects: 1D, 2D and rectangle textures from an image file, cube maps from
// six files or one cube-map DDS file, and the normalization cube map. Each returns the new
// texture's name, left bound to its target on the active unit, or 0; a texture made before a
// failure is deleted again. mipmap builds every mip level and selects trilinear minification.
// A failure sets the reason (cellgl/error.h): the file's, gl with the GL error an upload left, or
// unsupported when the driver lacks what the image needs. Call these on the thread whose GL
// context is current. They work in a core-profile context too (TextureImage::upload says what
// images become there); the cube-map enable they leave applies to a compatibility context only.

#include <algorithm>

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"
#include "cellgl/math/vector.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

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

// The byte a unit-vector component c is stored as, in normal maps and the normalization cube map:
// trunc(127 c + 128). The clamp only guards the conversion; unit components stay in 1..255.
inline unsigned char encodeUnit(float c) {
  float v = 127.0f * c + 128.0f;
  v = std::min(std::max(v, 0.0f), 255.0f);
  return static_cast<unsigned char>(static_cast<int>(v));
}

}  // namespace cellgl
CELLGL_PUBLIC_END

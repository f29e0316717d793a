#pragma once
// Tangent-space normal maps from 8-bit height maps, and normal-map textures whose mip levels hold
// renormalised averages of the level above, with the averaged normal's length in alpha.
// A unit normal n is stored as the bytes trunc(127 n + 128) per axis; a height byte b is b / 255.
// The functions that make textures set the reason of a failure as texture_utils.h says and run
// on the thread whose GL context is current; the others touch no GL state.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/texture/texture_image.h"

namespace cellgl {

// A new 4-component width x height normal map with alpha 255, or null for empty sizes, a null
// array or a failed allocation. heights holds width x height bytes, row after row; neighbours
// wrap around the edges.
TextureImage* heightToNormalMap(const unsigned char* heights, int width, int height, float scale);
// The same with the height byte itself in alpha.
TextureImage* heightToNormalHeightMap(const unsigned char* heights, int width, int height, float scale);

// A new 4-component width x height level: destination texel (r, c) averages the 2 x 2 source
// texels from (2r, 2c), wrapping at the source's edges, renormalised, with 63.75 x the averaged
// length in alpha. The source has 3 or 4 components (only R, G, B are read); a last odd source
// row or column is left out. Null for a null or empty source, other component counts, empty
// sizes or a failed allocation.
TextureImage* downsampleNormalMap(const TextureImage* image, int width, int height);

// Uploads image as level 0 of target (internal format GL_RGBA8) and, with mipmap, every smaller
// level down to 1 x 1 built with downsampleNormalMap. The chain stops where a level cannot be
// built (an image of other than 3 or 4 components has level 0 only). The caller keeps image.
void uploadNormalMap(GLenum target, bool mipmap, const TextureImage* image);

// New GL_TEXTURE_2D textures, left bound, or 0: from a file that already holds a normal map, and
// from a height-map file (1 component, or the average of R, G and B) converted with scale.
GLuint createNormalMapTexture(bool mipmap, const char* fileName);
GLuint createNormalMapFromHeights(bool mipmap, const char* fileName, float scale);
// Alpha holds the height; the driver builds the mip levels, so alpha is averaged plainly.
GLuint createNormalHeightMapFromHeights(bool mipmap, const char* fileName, float scale);

}  // namespace cellgl

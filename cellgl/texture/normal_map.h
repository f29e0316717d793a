#pragma once
// Normal-map textures whose mip levels hold renormalised averages of the level above, with the
// averaged normal's length in alpha (the conversions themselves: cellgl/image/normal_map.h).
// Each sets the reason of a failure as texture_utils.h says and runs on the thread whose GL
// context is current.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"
#include "cellgl/image/normal_map.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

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
CELLGL_PUBLIC_END

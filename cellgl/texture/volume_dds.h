#pragma once
// Volume (3D) textures from uncompressed DDS files (the files themselves: cellgl/image/volume_dds.h).

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"
#include "cellgl/image/volume_dds.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// A new GL_TEXTURE_3D texture from a volume DDS file, left bound; 0 on failure, with the reason
// set: the lookup's or the file's, unsupported when the driver lacks 3D textures or the size, gl
// when the upload leaves a GL error. Call it on the thread whose context is current.
GLuint loadVolumeTexture(bool mipmap, const char* fileName);
// The same from a memory file, which the caller keeps.
GLuint loadVolumeTexture(bool mipmap, MemoryFile* file);

}  // namespace cellgl
CELLGL_PUBLIC_END

#pragma once
// Volume (3D) textures as uncompressed DDS files: reading, writing and upload.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/resource/memory_file.h"

namespace cellgl {

// A volume image: depth slices of height rows of width texels, each texel components bytes in
// R, G, B(, A) order, no padding anywhere. Owns data (malloc'd, released with free).
class VolumeImage {
 public:
  VolumeImage() = default;
  ~VolumeImage();
  VolumeImage(const VolumeImage&) = delete;
  VolumeImage& operator=(const VolumeImage&) = delete;

  int width = 0;
  int height = 0;
  int depth = 0;
  int components = 0;
  unsigned char* data = nullptr;
};

// Decodes an uncompressed volume DDS file into volume, without any GL call. False for a wrong
// magic, a short header, a compressed or non-volume file, zero extents or rows the file does not
// hold; volume is then left empty.
bool readVolumeDds(MemoryFile* file, VolumeImage& volume);

// Writes a volume image of 3 or 4 components as an uncompressed volume DDS file (rows padded to
// a multiple of 4 bytes), replacing the file whole as saveScreenshot does (screenshot.h). False,
// with the reason set, for other component counts or empty extents (unsupported) or a failed
// write, which leaves the old file as it was (io).
bool saveVolumeDds(int width, int height, int depth, int components, const unsigned char* data,
                   const char* fileName);

// A new GL_TEXTURE_3D texture from a volume DDS file, left bound; 0 on failure, with the reason
// set: the lookup's or the file's, unsupported when the driver lacks 3D textures or the size, gl
// when the upload leaves a GL error. Call it on the thread whose context is current.
GLuint loadVolumeTexture(bool mipmap, const char* fileName);
// The same from a memory file, which the caller keeps.
GLuint loadVolumeTexture(bool mipmap, MemoryFile* file);

}  // namespace cellgl

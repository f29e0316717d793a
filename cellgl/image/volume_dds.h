#pragma once
// Volume images as uncompressed DDS files: reading and writing, without GL (volume textures:
// cellgl/texture/volume_dds.h).

#include "cellgl/export.h"
#include "cellgl/resource/memory_file.h"

CELLGL_PUBLIC_BEGIN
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

// Decodes an uncompressed volume DDS file into volume, without any GL call. False, with the
// reason recorded, for a wrong magic, a short header, a compressed or non-volume file, zero
// extents, rows the file does not hold or texels beyond loadLimits().maxImageBytes (refused
// before anything is allocated); volume is then left as it was.
bool readVolumeDds(MemoryFile* file, VolumeImage& volume);

// Writes a volume image of 3 or 4 components as an uncompressed volume DDS file (rows padded to
// a multiple of 4 bytes), replacing the file whole as saveScreenshot does (screenshot.h). False,
// with the reason set, for other component counts or empty extents (unsupported) or a failed
// write, which leaves the old file as it was (io).
bool saveVolumeDds(int width, int height, int depth, int components, const unsigned char* data,
                   const char* fileName);
}  // namespace cellgl
CELLGL_PUBLIC_END

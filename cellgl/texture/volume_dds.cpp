/*
 * Turns an uncompressed volume DDS file into a GL_TEXTURE_3D texture. The overload taking a name
 * opens the file, hands it to the overload taking a memory file and adds the name to any error
 * that results. The second overload checks the context, entry point, file contents and size limit
 * before beginTexture, so those failures have no texture to clean up.
 */
#include "cellgl/texture/volume_dds.h"

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/texture/texture_objects.h"

namespace cellgl {

GLuint loadVolumeTexture(bool mipmap, const char* fileName) {
  if (fileName == nullptr) {
    setError(Error::invalidArgument, "loadVolumeTexture: no file name");
    return 0;
  }
  // An unchanged serial after openFile means it set no error, so the general message below is
  // used; otherwise its own reason stays.
  unsigned long before = errorSerial();
  MemoryFile* file = openFile(fileName);
  GLuint texture = 0;
  if (file == nullptr) {
    if (errorSerial() == before)
      setError(Error::notFound, "not found on disk or in any source");
  } else {
    texture = loadVolumeTexture(mipmap, file);
    // This overload owns the file it opened and deletes it even when loading failed.
    delete file;
  }
  if (texture == 0)
    prefixError(fileName);
  return texture;
}

GLuint loadVolumeTexture(bool mipmap, MemoryFile* file) {
  if (file == nullptr) {
    setError(Error::invalidArgument, "loadVolumeTexture: no file");
    return 0;
  }
  if (!haveCurrentContext("loadVolumeTexture"))
    return 0;
  bool core = isCoreProfile();
  if ((core ? glTexImage3D == nullptr : glTexImage3DEXT == nullptr)) {
    setError(Error::unsupported, "the driver has no 3D textures");
    return 0;
  }
  VolumeImage volume;
  unsigned long before = errorSerial();
  if (!readVolumeDds(file, volume)) {
    if (errorSerial() == before)
      setError(Error::corrupt, "not an uncompressed volume DDS file the rows of which it holds");
    return 0;
  }
  // A volume the driver cannot hold would leave an empty texture behind.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
  // With a limit of 256, a depth of 256 passes and 257 is refused.
  if (volume.width > maxSize || volume.height > maxSize || volume.depth > maxSize) {
    setError(Error::unsupported, "%d x %d x %d is beyond the driver's 3D texture size of %d",
             volume.width, volume.height, volume.depth, maxSize);
    return 0;
  }

  GLuint texture = beginTexture(GL_TEXTURE_3D, GL_REPEAT);
  if (mipmap)
    beginDriverMipmaps(GL_TEXTURE_3D);
  GLenum format = volume.components == 4 ? GL_RGBA : GL_RGB;
  {
    // The texels are tightly packed: byte alignment for the 3-component rows.
    UnpackState unpack(1);
    // A core profile takes sized internal formats only, and no longer the component count.
    if (core)
      glTexImage3D(GL_TEXTURE_3D, 0, volume.components == 4 ? GL_RGBA8 : GL_RGB8, volume.width, volume.height,
                   volume.depth, 0, format, GL_UNSIGNED_BYTE, volume.data);
    else
      glTexImage3DEXT(GL_TEXTURE_3D, 0, volume.components, volume.width, volume.height, volume.depth, 0, format,
                      GL_UNSIGNED_BYTE, volume.data);
  }
  if (mipmap)
    endDriverMipmaps(GL_TEXTURE_3D);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Without mipmaps only level 0 exists, and GL's default minifying filter, which reads mipmaps,
  // would leave the texture incomplete.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
  return finishTexture(texture, "the volume");
}

}  // namespace cellgl

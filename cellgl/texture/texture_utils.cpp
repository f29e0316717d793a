#include "cellgl/texture/texture_utils.h"

#include <algorithm>
#include <cstdlib>

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/image/image_readers.h"
#include "cellgl/image/readers/dds_reader.h"
#include "cellgl/image/texture_image.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/texture/level_upload.h"
#include "cellgl/texture/texture_objects.h"

namespace cellgl {

namespace {

// One image file as a texture of target: the shared shape of the 1D, 2D and rectangle textures.
GLuint createFileTexture(GLenum target, bool mipmap, GLint wrap, GLint magFilter, const char* fileName) {
  if (!haveCurrentContext("a texture from a file"))
    return 0;
  GLuint texture = beginTexture(target, wrap);
  if (!uploadTextureFile(target, mipmap, fileName)) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
  return texture;
}

GLuint beginCubeMap() {
  return beginTexture(GL_TEXTURE_CUBE_MAP, GL_CLAMP_TO_EDGE);
}

// The fixed-function cube-map enable exists only in a compatibility context.
void enableCubeMaps(bool enable) {
  if (isCoreProfile())
    return;
  if (enable)
    glEnable(GL_TEXTURE_CUBE_MAP);
  else
    glDisable(GL_TEXTURE_CUBE_MAP);
}

// Sends image to target; on failure the reason is set: the GL error the upload left, or
// unsupported when the image needs what the driver lacks (compressed textures).
bool sendImage(TextureImage& image, GLenum target, bool mipmap) {
  unsigned long before = errorSerial();
  if (!uploadImage(image, target, mipmap)) {
    // A compressed upload says itself which extension its format needs.
    if (errorSerial() != before)
      return false;
    return setError(Error::unsupported, image.isCompressed() ? "the driver has no compressed textures"
                                                             : "the image has no pixel format GL takes");
  }
  return glSucceeded("the upload");
}

void setCubeMapFilters(bool mipmap) {
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

}  // namespace

bool uploadTextureFile(GLenum target, bool mipmap, const char* fileName) {
  if (!haveCurrentContext("uploadTextureFile"))
    return false;
  TextureImage* image = loadTextureImage(fileName);
  if (image == nullptr)
    return false;
  bool uploaded = sendImage(*image, target, mipmap);
  delete image;
  if (!uploaded) {
    prefixError(fileName);
    return false;
  }
  glTexParameteri(parameterTarget(target), GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
  return true;
}

GLuint createTexture2D(bool mipmap, const char* fileName) {
  return createFileTexture(GL_TEXTURE_2D, mipmap, GL_REPEAT, GL_LINEAR, fileName);
}

GLuint createTexture1D(bool mipmap, const char* fileName) {
  return createFileTexture(GL_TEXTURE_1D, mipmap, GL_REPEAT, GL_LINEAR, fileName);
}

GLuint createTextureRect(const char* fileName) {
  // GL_CLAMP left the core profile; rectangle textures take no other wrap but the edge forms.
  GLint wrap = isCoreProfile() ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  return createFileTexture(GL_TEXTURE_RECTANGLE_ARB, false, wrap, GL_NEAREST, fileName);
}

GLuint createCubeMap(bool mipmap, const char* fileNames[6]) {
  if (fileNames == nullptr)
    return setError(Error::invalidArgument, "createCubeMap: no face names");
  for (int face = 0; face < 6; ++face) {
    if (fileNames[face] == nullptr)
      return setError(Error::invalidArgument, "createCubeMap: no name for face %d", face);
  }
  if (!haveCurrentContext("createCubeMap"))
    return 0;
  GLuint texture = beginCubeMap();
  for (int face = 0; face < 6; ++face) {
    if (!uploadTextureFile(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, mipmap, fileNames[face])) {
      glDeleteTextures(1, &texture);
      return 0;
    }
  }
  // Every face came with its chain: GLU's in a compatibility context, the library's in a core one.
  enableCubeMaps(true);
  setCubeMapFilters(mipmap);
  return finishTexture(texture, "createCubeMap");
}

GLuint createCubeMapFromDds(bool mipmap, const char* fileName) {
  if (fileName == nullptr)
    return setError(Error::invalidArgument, "createCubeMapFromDds: no file name");
  if (!haveCurrentContext("createCubeMapFromDds"))
    return 0;
  unsigned long before = errorSerial();
  MemoryFile* file = openFile(fileName);
  if (file == nullptr) {
    if (errorSerial() == before)
      setError(Error::notFound, "not found on disk or in any source");
    prefixError(fileName);
    return 0;
  }
  TextureImage* faces[6] = {};
  DdsReader reader;
  before = errorSerial();
  bool loaded = reader.loadCubemap(file, faces);
  delete file;
  if (!loaded) {
    if (errorSerial() == before)
      setError(Error::corrupt, "not a cube-map DDS file");
    prefixError(fileName);
    return 0;
  }
  GLuint texture = beginCubeMap();
  if (mipmap)
    beginDriverMipmaps(GL_TEXTURE_CUBE_MAP);
  bool sent = true;
  int sentFaces = 0;
  for (int face = 0; face < 6; ++face) {
    if (faces[face] == nullptr)
      continue;
    sent = sent && sendImage(*faces[face], GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, false);
    ++sentFaces;
    delete faces[face];
  }
  if (!sent) {
    glDeleteTextures(1, &texture);
    prefixError(fileName);
    return 0;
  }
  // A cube map that lacks a face is never complete, and a core profile mipmaps complete ones only.
  if (mipmap && sentFaces == 6)
    endDriverMipmaps(GL_TEXTURE_CUBE_MAP);
  enableCubeMaps(true);
  setCubeMapFilters(mipmap);
  return finishTexture(texture, fileName);
}

GLuint createNormalizationCubeMap(int size, bool mipmap) {
  if (size < 1)
    return setError(Error::invalidArgument, "createNormalizationCubeMap: a size of %d", size);
  if (imageByteCount(size, size, 3) < 0)
    return setError(Error::unsupported, "createNormalizationCubeMap: no cube map of size %d", size);
  if (!haveCurrentContext("createNormalizationCubeMap"))
    return 0;
  TextureImage face(size, size, 3);
  unsigned char* texels = face.getData();
  if (texels == nullptr)
    return setError(Error::outOfMemory, "createNormalizationCubeMap: no memory for %d x %d texels",
                    size, size);
  enableCubeMaps(true);
  GLuint texture = beginCubeMap();
  UnpackState unpack(1);
  // GLU builds each face's chain in a compatibility context, the library's box filter in a core one.
  bool gluChain = mipmap && !isCoreProfile();
  bool boxChain = mipmap && isCoreProfile() && size > 1;
  for (int f = 0; f < 6; ++f) {
    unsigned char* out = texels;
    // Row by row in memory order; every texel depends on its own x and y only.
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x, out += 3) {
        Vector3 v;
        getCubeVector(f, size, x, y, v);
        out[0] = encodeUnit(v.x);
        out[1] = encodeUnit(v.y);
        out[2] = encodeUnit(v.z);
      }
    }
    GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
    if (gluChain)
      gluBuild2DMipmaps(target, GL_RGB, size, size, GL_RGB, GL_UNSIGNED_BYTE, texels);
    else
      glTexImage2D(target, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    if (boxChain && !LevelSender{target, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false}.sendBoxChain(face, false)) {
      glDeleteTextures(1, &texture);
      enableCubeMaps(false);
      return 0;
    }
  }
  setCubeMapFilters(mipmap);
  enableCubeMaps(false);
  return finishTexture(texture, "createNormalizationCubeMap");
}

void getCubeVector(int face, int size, int x, int y, Vector3& v) {
  float s = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
  float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
  float sc = 2.0f * s - 1.0f;
  float tc = 2.0f * t - 1.0f;
  switch (face) {
    case 0: v = Vector3(1.0f, -tc, -sc); break;
    case 1: v = Vector3(-1.0f, -tc, sc); break;
    case 2: v = Vector3(sc, 1.0f, tc); break;
    case 3: v = Vector3(sc, -1.0f, -tc); break;
    case 4: v = Vector3(sc, -tc, 1.0f); break;
    case 5: v = Vector3(-sc, -tc, -1.0f); break;
    default: break;
  }
  v.normalize();
}

}  // namespace cellgl

#include "cellgl/texture/level_upload.h"

#include <memory>

#include "cellgl/gl/gl_state.h"
#include "cellgl/image/box_mipmaps.h"

namespace cellgl {

void LevelSender::send(const TextureImage& image, int first, int count) const {
  bool cube = target == GL_TEXTURE_CUBE_MAP;
  bool core = isCoreProfile();
  auto compressedImage = pickCall(core, glCompressedTexImage2DARB, glCompressedTexImage2D);
  auto compressedSubImage = pickCall(core, glCompressedTexSubImage2DARB, glCompressedTexSubImage2D);
  for (int level = 0; level < count; ++level) {
    int w = image.levelWidth(level), h = image.levelHeight(level), to = first + level;
    GLsizei bytes = GLsizei(image.surfaceBytes(level));
    if (isLayered(target)) {
      sendLayered(image, level, to);
      continue;
    }
    for (int face = 0; face < (cube ? 6 : 1); ++face) {
      GLenum faceTarget = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
      const unsigned char* data = image.surface(level, 0, cube ? face : 0);
      if (image.isCompressed() && storage)
        compressedSubImage(faceTarget, to, 0, 0, w, h, GLenum(internalFormat), bytes, data);
      else if (image.isCompressed())
        compressedImage(faceTarget, to, GLenum(internalFormat), w, h, 0, bytes, data);
      else if (target == GL_TEXTURE_1D)
        glTexImage1D(target, to, internalFormat, w, 0, format, type, data);
      else if (storage)
        glTexSubImage2D(faceTarget, to, 0, 0, w, h, format, type, data);
      else
        glTexImage2D(faceTarget, to, internalFormat, w, h, 0, format, type, data);
    }
  }
}

// Every layer, face and slice of a level in one call: a level's surfaces lie back to back in
// the order GL counts the layers of an array (layer-faces of a cube-map array) or the slices of
// a 3D texture.
void LevelSender::sendLayered(const TextureImage& image, int level, int to) const {
  int w = image.levelWidth(level), h = image.levelHeight(level);
  int d = target == GL_TEXTURE_3D ? image.levelDepth(level) : image.getLayers() * image.getFaces();
  GLsizei bytes = GLsizei(image.surfaceBytes(level) * image.getLayers() * image.getFaces());
  const unsigned char* data = image.surface(level);
  if (image.isCompressed() && storage)
    glCompressedTexSubImage3D(target, to, 0, 0, 0, w, h, d, GLenum(internalFormat), bytes, data);
  else if (image.isCompressed())
    glCompressedTexImage3D(target, to, GLenum(internalFormat), w, h, d, 0, bytes, data);
  else if (storage)
    glTexSubImage3D(target, to, 0, 0, 0, w, h, d, format, type, data);
  else
    glTexImage3D(target, to, internalFormat, w, h, d, 0, format, type, data);
}

bool LevelSender::sendBoxChain(const TextureImage& image, bool srgb) const {
  std::unique_ptr<TextureImage> chain(generateBox(image, srgb));
  if (chain == nullptr)
    return false;
  send(*chain, 1, chain->getLevels());
  return true;
}

}  // namespace cellgl

/*
 * Sends the levels of an image to the bound texture, choosing the GL call by compression, target
 * and kind of storage. sendBoxChain builds smaller levels and passes them through send, so both
 * follow the same rules. Neither binds a texture nor sets the unpack state, which the caller must
 * do first.
 */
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
    for (int face = 0; face < (cube ? 6 : 1); ++face) {
      GLenum faceTarget = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
      // Only GL_TEXTURE_CUBE_MAP walks the image's six faces; a single face target is sent the
      // image's face 0, whichever face it names.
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

bool LevelSender::sendBoxChain(const TextureImage& image, bool srgb) const {
  std::unique_ptr<TextureImage> chain(generateBox(image, srgb));
  if (chain == nullptr)
    return false;
  // The chain begins one level below the source: for an 8 x 8 image its levels 4 x 4, 2 x 2 and 1
  // x 1 become texture levels 1, 2 and 3.
  send(*chain, 1, chain->getLevels());
  return true;
}

}  // namespace cellgl

#pragma once
// Sending the surfaces of a TextureImage to GL level by level, and the mipmap levels the library
// builds itself (not installed).

#include "cellgl/gl/gl_api.h"
#include "cellgl/image/texture_image.h"

namespace cellgl {

// How surfaces go to the texture bound to target: GL_TEXTURE_1D, GL_TEXTURE_2D, one cube-map face,
// or GL_TEXTURE_CUBE_MAP, whose six faces each go to their own face target.
struct LevelSender {
  GLenum target;
  GLint internalFormat;
  GLenum format;      // the transfer format and type of uncompressed samples
  GLenum type;
  bool storage;       // the texture has immutable storage: sub-image calls fill it

  // Sends count levels of image (every face), image's level i as the texture's level first + i.
  void send(const TextureImage& image, int first, int count) const;
  // Builds the levels below level 0 of image with generateBox (srgb: in linear light) and sends
  // them as levels 1 and up; false, the reason set, when they cannot be built.
  bool sendBoxChain(const TextureImage& image, bool srgb) const;
};

}  // namespace cellgl

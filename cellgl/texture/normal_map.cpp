/*
 * Builds normal-map textures from image files, either by uploading a map already stored as normals
 * or by turning a file's heights into normals first. Both routes load and check an image, convert
 * it where needed, then fill a freshly bound GL_TEXTURE_2D, set its filters and let finishTexture
 * decide what is returned. Uploads act on whatever texture is bound, so binding comes first.
 * Images pass from step to step as raw pointers, and the step that uses one last deletes it.
 */
#include "cellgl/texture/normal_map.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cellgl/error_state.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/image/image_readers.h"
#include "cellgl/texture/level_upload.h"
#include "cellgl/texture/texture_objects.h"
#include "cellgl/texture/texture_utils.h"

namespace cellgl {

namespace {

// A 4-component copy of a 3-component image with alpha 255, or null.
TextureImage* addOpaqueAlpha(const TextureImage* image) {
  TextureImage* copy = new TextureImage(image->getWidth(), image->getHeight(), 4);
  // A failed pixel allocation shows up as null data, so the empty object is deleted here and the
  // caller sees only null.
  if (copy->getData() == nullptr) {
    delete copy;
    return nullptr;
  }
  const unsigned char* in = image->getData();
  unsigned char* out = copy->getData();
  size_t texels = static_cast<size_t>(image->getWidth()) * image->getHeight();
  for (size_t t = 0; t < texels; ++t, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 255;
  }
  return copy;
}

// The height bytes of an image file: one component as it is, three or four as (R + G + B) / 3.
// Null when the file cannot be loaded, is compressed or has another component count.
unsigned char* loadHeights(const char* fileName, int& width, int& height) {
  // The reason for a failed load is left as loadTextureImage set it.
  TextureImage* image = loadTextureImage(fileName);
  if (image == nullptr)
    return nullptr;
  int components = image->getNumComponents();
  if (image->isCompressed() || image->getData() == nullptr ||
      (components != 1 && components != 3 && components != 4) || image->getWidth() <= 0 ||
      image->getHeight() <= 0) {
    if (image->isCompressed())
      setError(Error::unsupported, "%s: a height map must be uncompressed, not block-compressed",
               escapeName(fileName).c_str());
    else
      setError(Error::unsupported, "%s: a height map needs 1, 3 or 4 components, not %d",
               escapeName(fileName).c_str(), components);
    delete image;
    return nullptr;
  }
  // Written only once the checks have passed, so the caller may read them only when the result is
  // not null.
  width = image->getWidth();
  height = image->getHeight();
  size_t texels = static_cast<size_t>(width) * height;
  // Comes from malloc, so the caller must release it with free, not delete.
  unsigned char* heights = static_cast<unsigned char*>(malloc(texels));
  if (heights != nullptr) {
    const unsigned char* in = image->getData();
    if (components == 1) {
      std::copy(in, in + texels, heights);
    } else {
      // The sum is made in int and cannot overflow a byte: 10, 20 and 40 give 70 / 3 = 23. The
      // step of components skips a fourth byte, so alpha never counts as height.
      for (size_t t = 0; t < texels; ++t, in += components)
        heights[t] = static_cast<unsigned char>((in[0] + in[1] + in[2]) / 3);
    }
  }
  delete image;
  return heights;
}

// The normal map convert makes from the heights in fileName, or null.
TextureImage* convertHeightFile(const char* fileName, float scale,
                                TextureImage* (*convert)(const unsigned char*, int, int, float)) {
  int width = 0;
  int height = 0;
  unsigned char* heights = loadHeights(fileName, width, height);
  if (heights == nullptr)
    return nullptr;
  // The heights are no longer needed once convert returns, so they are freed whether or not it
  // gave an image.
  TextureImage* normals = convert(heights, width, height, scale);
  free(heights);
  return normals;
}

GLuint beginTexture2D() {
  return beginTexture(GL_TEXTURE_2D, GL_REPEAT);
}

void setFilters2D(bool mipmap) {
  // Magnification reads level 0 only, so just the minifying filter depends on whether a chain was
  // asked for.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
}

// A new GL_TEXTURE_2D, left bound, holding normals and, with mipmap, its normal-map chain;
// deletes normals. 0 with the gl reason, named after fileName, when the upload fails.
GLuint normalMapTextureOf(bool mipmap, TextureImage* normals, const char* fileName) {
  // Order matters: the upload and the filters both act on the texture bound here. normals can go
  // right after, because glTexImage2D has read client memory by the time it returns.
  GLuint texture = beginTexture2D();
  uploadNormalMap(GL_TEXTURE_2D, mipmap, normals);
  setFilters2D(mipmap);
  delete normals;
  return finishTexture(texture, fileName);
}

}  // namespace

void uploadNormalMap(GLenum target, bool mipmap, const TextureImage* image) {
  // Returns without a GL call and without setting a reason; callers that want one check the image
  // first, as createNormalMapTexture does.
  if (image == nullptr || image->isCompressed() || image->getData() == nullptr ||
      image->getFormat() == -1)
    return;
  int w = image->getWidth();
  int h = image->getHeight();
  UnpackState unpack(1);
  glTexImage2D(target, 0, GL_RGBA8, w, h, 0, image->getFormat(), GL_UNSIGNED_BYTE, image->getData());
  if (!mipmap)
    return;
  int level = 0;
  const TextureImage* current = image;
  // Each side halves, rounds down and stays at 1 once there: 5 x 2 gives 2 x 1, then 1 x 1. A 1 x
  // 1 image skips the loop.
  while (w > 1 || h > 1) {
    ++level;
    w = std::max(w >> 1, 1);
    h = std::max(h >> 1, 1);
    // Built from the level just above rather than from image, so current must stay alive until
    // next exists.
    TextureImage* next = downsampleNormalMap(current, w, h);
    if (next == nullptr)
      break;
    glTexImage2D(target, level, GL_RGBA8, w, h, 0, next->getFormat(), GL_UNSIGNED_BYTE, next->getData());
    // current starts as the caller's image, which must survive; only levels made in this loop are
    // deleted.
    if (current != image)
      delete current;
    current = next;
  }
  if (current != image)
    delete current;
}

GLuint createNormalMapTexture(bool mipmap, const char* fileName) {
  if (!haveCurrentContext("createNormalMapTexture"))
    return 0;
  TextureImage* image = loadTextureImage(fileName);
  if (image == nullptr)
    return 0;
  // The file's pixels are sent as normals unchanged, so block-compressed data, which cannot be
  // averaged texel by texel here, is refused.
  if (image->isCompressed() || image->getData() == nullptr) {
    delete image;
    setError(Error::unsupported, "a compressed image cannot be used as a normal map");
    prefixError(fileName);
    return 0;
  }
  // Alpha 255 marks the file's normals as full length, in line with the smaller levels, whose
  // alpha holds the averaged length. Without a chain GL itself fills the missing alpha with 1.
  if (mipmap && image->getNumComponents() == 3) {
    TextureImage* copy = addOpaqueAlpha(image);
    delete image;
    if (copy == nullptr) {
      setError(Error::outOfMemory, "no memory for an RGBA copy");
      prefixError(fileName);
      return 0;
    }
    image = copy;
  }
  return normalMapTextureOf(mipmap, image, fileName);
}

GLuint createNormalMapFromHeights(bool mipmap, const char* fileName, float scale) {
  if (!haveCurrentContext("createNormalMapFromHeights"))
    return 0;
  TextureImage* normals = convertHeightFile(fileName, scale, heightToNormalMap);
  if (normals == nullptr)
    return 0;
  return normalMapTextureOf(mipmap, normals, fileName);
}

// Avoids normalMapTextureOf because its chain stores normal lengths in alpha, which would replace
// the heights in the smaller levels.
GLuint createNormalHeightMapFromHeights(bool mipmap, const char* fileName, float scale) {
  if (!haveCurrentContext("createNormalHeightMapFromHeights"))
    return 0;
  TextureImage* normals = convertHeightFile(fileName, scale, heightToNormalHeightMap);
  if (normals == nullptr)
    return 0;
  GLuint texture = beginTexture2D();
  // Requested before level 0 is sent, so that the upload below falls under it.
  if (mipmap)
    beginDriverMipmaps(GL_TEXTURE_2D);
  {
    UnpackState unpack(1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, normals->getWidth(), normals->getHeight(), 0, normals->getFormat(),
                 GL_UNSIGNED_BYTE, normals->getData());
  }
  // A core profile gets the library's box chain, as uploadImage sends it there.
  bool built = true;
  // A 1 x 1 image is already a whole chain, so there is nothing to send.
  if (mipmap && isCoreProfile() && (normals->getWidth() > 1 || normals->getHeight() > 1)) {
    UnpackState unpack(1);
    LevelSender sender{GL_TEXTURE_2D, GL_RGBA8, GLenum(normals->getFormat()), GL_UNSIGNED_BYTE, false};
    built = sender.sendBoxChain(*normals, false);
  }
  setFilters2D(mipmap);
  delete normals;
  // normals is already deleted on both paths; only the texture is left to remove before returning
  // 0.
  if (!built) {
    glDeleteTextures(1, &texture);
    prefixError(fileName);
    return 0;
  }
  return finishTexture(texture, fileName);
}

}  // namespace cellgl

#include "cellgl/texture/normal_map.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cellgl/error_state.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/texture/image_readers.h"
#include "cellgl/texture/texture_objects.h"
#include "cellgl/texture/texture_utils.h"

namespace cellgl {

namespace {

// Single precision throughout, so the bytes are the same on every platform.
const float byteToHeight = 1.0f / 255.0f;  // 0.003921569
const float byteToUnit = 1.0f / 127.0f;    // 0.007874016
const float minLength = 0.0001f;
const float lengthToAlpha = 63.75f;  // 255 / 4: four unit normals averaged give 255

// One texel from its height h, its right neighbour hr and the neighbour hd in the next row.
inline void storeNormal(unsigned char* out, unsigned char h, unsigned char hr, unsigned char hd,
                        float scale, unsigned char alpha) {
  float height = h * byteToHeight;
  float dx = (height - hr * byteToHeight) * scale;
  float dy = (height - hd * byteToHeight) * scale;
  float len = std::sqrt(dx * dx + dy * dy + 1.0f);
  out[0] = encodeUnit(dy / len);
  out[1] = encodeUnit(-dx / len);
  out[2] = encodeUnit(1.0f / len);
  out[3] = alpha;
}

template <bool heightInAlpha>
TextureImage* buildNormalMap(const unsigned char* heights, int width, int height, float scale) {
  if (heights == nullptr || width <= 0 || height <= 0)
    return nullptr;
  TextureImage* image = new TextureImage(width, height, 4);
  if (image->getData() == nullptr) {
    delete image;
    return nullptr;
  }
  unsigned char* out = image->getData();
  for (int i = 0; i < height; ++i) {
    const unsigned char* row = heights + static_cast<size_t>(i) * width;
    const unsigned char* next = heights + static_cast<size_t>(i + 1 == height ? 0 : i + 1) * width;
    // The last column wraps to the first; the others read their right neighbour directly.
    int last = width - 1;
    for (int j = 0; j < last; ++j, out += 4)
      storeNormal(out, row[j], row[j + 1], next[j], scale, heightInAlpha ? row[j] : 255);
    storeNormal(out, row[last], row[0], next[last], scale, heightInAlpha ? row[last] : 255);
    out += 4;
  }
  return image;
}

// A 4-component copy of a 3-component image with alpha 255, or null.
TextureImage* addOpaqueAlpha(const TextureImage* image) {
  TextureImage* copy = new TextureImage(image->getWidth(), image->getHeight(), 4);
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
  TextureImage* image = loadTextureImage(fileName);
  if (image == nullptr)
    return nullptr;
  int components = image->getNumComponents();
  if (image->isCompressed() || image->getData() == nullptr ||
      (components != 1 && components != 3 && components != 4) || image->getWidth() <= 0 ||
      image->getHeight() <= 0) {
    delete image;
    return nullptr;
  }
  width = image->getWidth();
  height = image->getHeight();
  size_t texels = static_cast<size_t>(width) * height;
  unsigned char* heights = static_cast<unsigned char*>(malloc(texels));
  if (heights != nullptr) {
    const unsigned char* in = image->getData();
    if (components == 1) {
      std::copy(in, in + texels, heights);
    } else {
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
  TextureImage* normals = convert(heights, width, height, scale);
  free(heights);
  return normals;
}

GLuint beginTexture2D() {
  return beginTexture(GL_TEXTURE_2D, GL_REPEAT);
}

void setFilters2D(bool mipmap) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
}

// A new GL_TEXTURE_2D, left bound, holding normals and, with mipmap, its normal-map chain;
// deletes normals. 0 with the gl reason, named after fileName, when the upload fails.
GLuint normalMapTextureOf(bool mipmap, TextureImage* normals, const char* fileName) {
  GLuint texture = beginTexture2D();
  uploadNormalMap(GL_TEXTURE_2D, mipmap, normals);
  setFilters2D(mipmap);
  delete normals;
  return finishTexture(texture, fileName);
}

}  // namespace

TextureImage* heightToNormalMap(const unsigned char* heights, int width, int height, float scale) {
  return buildNormalMap<false>(heights, width, height, scale);
}

TextureImage* heightToNormalHeightMap(const unsigned char* heights, int width, int height, float scale) {
  return buildNormalMap<true>(heights, width, height, scale);
}

TextureImage* downsampleNormalMap(const TextureImage* image, int width, int height) {
  if (image == nullptr || image->isCompressed() || image->getData() == nullptr || width <= 0 ||
      height <= 0)
    return nullptr;
  int w = image->getWidth();
  int h = image->getHeight();
  int components = image->getNumComponents();
  if (w <= 0 || h <= 0 || (components != 3 && components != 4))
    return nullptr;
  TextureImage* level = new TextureImage(width, height, 4);
  if (level->getData() == nullptr) {
    delete level;
    return nullptr;
  }
  const unsigned char* src = image->getData();
  unsigned char* out = level->getData();
  size_t rowBytes = static_cast<size_t>(w) * components;
  for (int r = 0; r < height; ++r) {
    // Source rows 2r and 2r + 1, wrapping; a destination larger than half the source wraps too.
    int i = static_cast<int>((2 * static_cast<int64_t>(r)) % h);
    int i1 = i + 1 == h ? 0 : i + 1;
    const unsigned char* row0 = src + static_cast<size_t>(i) * rowBytes;
    const unsigned char* row1 = src + static_cast<size_t>(i1) * rowBytes;
    for (int c = 0; c < width; ++c, out += 4) {
      int j = static_cast<int>((2 * static_cast<int64_t>(c)) % w);
      int j1 = j + 1 == w ? 0 : j + 1;
      const unsigned char* a = row0 + static_cast<size_t>(j) * components;
      const unsigned char* b = row0 + static_cast<size_t>(j1) * components;
      const unsigned char* d = row1 + static_cast<size_t>(j) * components;
      const unsigned char* e = row1 + static_cast<size_t>(j1) * components;
      float n[3];
      for (int ch = 0; ch < 3; ++ch)
        n[ch] = static_cast<float>(a[ch] + b[ch] + d[ch] + e[ch]) * byteToUnit - 4.0f;
      float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (len < minLength) {
        n[0] = 0.0f;
        n[1] = 0.0f;
        n[2] = 1.0f;
      } else {
        n[0] /= len;
        n[1] /= len;
        n[2] /= len;
      }
      out[0] = encodeUnit(n[0]);
      out[1] = encodeUnit(n[1]);
      out[2] = encodeUnit(n[2]);
      float alpha = len * lengthToAlpha;
      out[3] = alpha >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(alpha));
    }
  }
  return level;
}

void uploadNormalMap(GLenum target, bool mipmap, const TextureImage* image) {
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
  while (w > 1 || h > 1) {
    ++level;
    w = std::max(w >> 1, 1);
    h = std::max(h >> 1, 1);
    TextureImage* next = downsampleNormalMap(current, w, h);
    if (next == nullptr)
      break;
    glTexImage2D(target, level, GL_RGBA8, w, h, 0, next->getFormat(), GL_UNSIGNED_BYTE, next->getData());
    if (current != image)
      delete current;
    current = next;
  }
  if (current != image)
    delete current;
}

GLuint createNormalMapTexture(bool mipmap, const char* fileName) {
  TextureImage* image = loadTextureImage(fileName);
  if (image == nullptr)
    return 0;
  if (image->isCompressed() || image->getData() == nullptr) {
    delete image;
    setError(Error::unsupported, "a compressed image cannot be used as a normal map");
    prefixError(fileName);
    return 0;
  }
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
  TextureImage* normals = convertHeightFile(fileName, scale, heightToNormalMap);
  if (normals == nullptr)
    return 0;
  return normalMapTextureOf(mipmap, normals, fileName);
}

GLuint createNormalHeightMapFromHeights(bool mipmap, const char* fileName, float scale) {
  TextureImage* normals = convertHeightFile(fileName, scale, heightToNormalHeightMap);
  if (normals == nullptr)
    return 0;
  GLuint texture = beginTexture2D();
  if (mipmap)
    beginDriverMipmaps(GL_TEXTURE_2D);
  {
    UnpackState unpack(1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, normals->getWidth(), normals->getHeight(), 0, normals->getFormat(),
                 GL_UNSIGNED_BYTE, normals->getData());
  }
  if (mipmap)
    endDriverMipmaps(GL_TEXTURE_2D);
  setFilters2D(mipmap);
  delete normals;
  return finishTexture(texture, fileName);
}

}  // namespace cellgl

/*
 * Turns a grid of 8-bit heights into RGBA normal maps and shrinks such maps. Slopes come from the
 * right neighbour and the next row, wrapping at the edges so that the result tiles. Shrinking sums
 * 2 x 2 source texels and normalizes again; its alpha then holds how well the four normals agreed,
 * not the 255 or the height the builders store.
 */
#include "cellgl/image/normal_map.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace cellgl {

namespace {

// Single precision throughout, so the bytes are the same on every platform.
const float byteToHeight = 1.0f / 255.0f;  // 0.003921569
// With 1 subtracted per byte, 0 maps to -1, 127 to 0 and 254 to 1; 255 lands just above 1.
const float byteToUnit = 1.0f / 127.0f;    // 0.007874016
const float minLength = 0.0001f;
const float lengthToAlpha = 63.75f;  // 255 / 4: four unit normals averaged give 255

// One texel from its height h, its right neighbour hr and the neighbour hd in the next row.
inline void storeNormal(unsigned char* out, unsigned char h, unsigned char hr, unsigned char hd,
                        float scale, unsigned char alpha) {
  float height = h * byteToHeight;
  // With scale 1, h = 255, hr = 0 and hd = 255, dx is 1, dy is 0 and len about 1.414, so the
  // encoded normal is about (0, -0.707, 0.707).
  float dx = (height - hr * byteToHeight) * scale;
  float dy = (height - hd * byteToHeight) * scale;
  // The constant 1 keeps len at 1 or more, so the divisions below are sound even on flat ground.
  float len = std::sqrt(dx * dx + dy * dy + 1.0f);
  out[0] = encodeUnit(dy / len);
  out[1] = encodeUnit(-dx / len);
  out[2] = encodeUnit(1.0f / len);
  out[3] = alpha;
}

// heights must hold width x height bytes in tightly packed rows. The template parameter picks the
// height or 255 for alpha.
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
    // The last row takes row 0 as its next; a one-row map is its own neighbour, so dy is 0.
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

}  // namespace

TextureImage* heightToNormalMap(const unsigned char* heights, int width, int height, float scale) {
  return buildNormalMap<false>(heights, width, height, scale);
}

TextureImage* heightToNormalHeightMap(const unsigned char* heights, int width, int height, float scale) {
  return buildNormalMap<true>(heights, width, height, scale);
}

// The source's own alpha is never read, so maps of 3 and 4 components with equal colours give
// equal results.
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
      // Doubling in 64 bits keeps a large column from overflowing before the remainder is taken.
      int j = static_cast<int>((2 * static_cast<int64_t>(c)) % w);
      int j1 = j + 1 == w ? 0 : j + 1;
      const unsigned char* a = row0 + static_cast<size_t>(j) * components;
      const unsigned char* b = row0 + static_cast<size_t>(j1) * components;
      const unsigned char* d = row1 + static_cast<size_t>(j) * components;
      const unsigned char* e = row1 + static_cast<size_t>(j1) * components;
      float n[3];
      // The sum is not divided by four: four bytes of 254 give 1016 / 127 - 4 = 4, so agreeing
      // unit normals have a length near 4.
      for (int ch = 0; ch < 3; ++ch)
        n[ch] = static_cast<float>(a[ch] + b[ch] + d[ch] + e[ch]) * byteToUnit - 4.0f;
      float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Opposed normals can cancel out, leaving no direction to divide by; straight up is stored
      // instead.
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
      // Uses the length from before normalizing: 4 gives 255, 2 gives 127 after truncation, and
      // rounding that pushes it past 4 is clamped.
      float alpha = len * lengthToAlpha;
      out[3] = alpha >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(alpha));
    }
  }
  return level;
}

}  // namespace cellgl

#pragma once
// Tangent-space normal maps from 8-bit height maps, and the levels of a normal-map chain: each a
// renormalised average of the level above, with the averaged normal's length in alpha.
// A unit normal n is stored as the bytes trunc(127 n + 128) per axis; a height byte b is b / 255.
// Nothing here touches GL; cellgl/texture/normal_map.h makes textures of them.

#include <algorithm>

#include "cellgl/export.h"
#include "cellgl/image/texture_image.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// The byte a unit-vector component c is stored as, in normal maps and the normalization cube map:
// trunc(127 c + 128). The clamp only guards the conversion; unit components stay in 1..255.
inline unsigned char encodeUnit(float c) {
  float v = 127.0f * c + 128.0f;
  v = std::min(std::max(v, 0.0f), 255.0f);
  return static_cast<unsigned char>(static_cast<int>(v));
}

// A new 4-component width x height normal map with alpha 255, or null for empty sizes, a null
// array or a failed allocation. heights holds width x height bytes, row after row; neighbours
// wrap around the edges.
TextureImage* heightToNormalMap(const unsigned char* heights, int width, int height, float scale);
// The same with the height byte itself in alpha.
TextureImage* heightToNormalHeightMap(const unsigned char* heights, int width, int height, float scale);

// A new 4-component width x height level: destination texel (r, c) averages the 2 x 2 source
// texels from (2r, 2c), wrapping at the source's edges, renormalised, with 63.75 x the averaged
// length in alpha. The source has 3 or 4 components (only R, G, B are read); a last odd source
// row or column is left out. Null for a null or empty source, other component counts, empty
// sizes or a failed allocation.
TextureImage* downsampleNormalMap(const TextureImage* image, int width, int height);

}  // namespace cellgl
CELLGL_PUBLIC_END

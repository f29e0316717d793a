#pragma once
// The block-compressed GL formats a CompressedTextureImage may hold: block size, components,
// the extensions a driver needs for each, and the level sizes of a chain. One table serves the
// DDS reader and the upload.

#include <algorithm>
#include <cstdint>

#include "cellgl/image/pixel_format.h"

namespace cellgl {

struct CompressedFormat {
  int format;              // the GL internal format (pixel_format.h)
  int blockBytes;          // per 4 x 4 pixels
  int components;          // the channels the format carries (3 for either DXT1)
  const char* name;        // for messages
  const char* extension;   // the driver needs this one ...
  const char* orExtension; // ... or this one (null: no alternative)
  const char* andExtension;  // and this one too (null: nothing more)
};

// The entry of a GL internal format, or null for one that is not block-compressed here.
inline const CompressedFormat* findCompressedFormat(int format) {
  static const char s3tc[] = "GL_EXT_texture_compression_s3tc";
  static const char srgb[] = "GL_EXT_texture_sRGB";
  static const char rgtcArb[] = "GL_ARB_texture_compression_rgtc";
  static const char rgtcExt[] = "GL_EXT_texture_compression_rgtc";
  static const char bptc[] = "GL_ARB_texture_compression_bptc";
  static const CompressedFormat table[] = {
      {pixel::dxt1Rgb, 8, 3, "DXT1", s3tc, nullptr, nullptr},
      {pixel::dxt1Rgba, 8, 3, "DXT1", s3tc, nullptr, nullptr},
      {pixel::dxt3, 16, 4, "DXT3", s3tc, nullptr, nullptr},
      {pixel::dxt5, 16, 4, "DXT5", s3tc, nullptr, nullptr},
      {pixel::srgbDxt1, 8, 3, "sRGB DXT1", s3tc, nullptr, srgb},
      {pixel::srgbAlphaDxt1, 8, 3, "sRGB DXT1", s3tc, nullptr, srgb},
      {pixel::srgbAlphaDxt3, 16, 4, "sRGB DXT3", s3tc, nullptr, srgb},
      {pixel::srgbAlphaDxt5, 16, 4, "sRGB DXT5", s3tc, nullptr, srgb},
      {pixel::rgtc1, 8, 1, "RGTC1", rgtcArb, rgtcExt, nullptr},
      {pixel::signedRgtc1, 8, 1, "signed RGTC1", rgtcArb, rgtcExt, nullptr},
      {pixel::rgtc2, 16, 2, "RGTC2", rgtcArb, rgtcExt, nullptr},
      {pixel::signedRgtc2, 16, 2, "signed RGTC2", rgtcArb, rgtcExt, nullptr},
      {pixel::bptcUnsignedFloat, 16, 3, "BPTC unsigned float", bptc, nullptr, nullptr},
      {pixel::bptcSignedFloat, 16, 3, "BPTC signed float", bptc, nullptr, nullptr},
      {pixel::bptc, 16, 4, "BPTC", bptc, nullptr, nullptr},
      {pixel::srgbBptc, 16, 4, "sRGB BPTC", bptc, nullptr, nullptr},
  };
  for (const CompressedFormat& entry : table) {
    if (entry.format == format)
      return &entry;
  }
  return nullptr;
}

// Levels of a full chain from width x height down to 1 x 1: later levels would repeat 1 x 1.
inline int fullChainLevels(int width, int height) {
  int levels = 1;
  for (int side = std::max(width, height); side > 1; side /= 2)
    ++levels;
  return levels;
}

// Bytes of one level of width x height pixels (each side at least 1).
inline int64_t levelBytes(int64_t width, int64_t height, int blockBytes) {
  return ((std::max<int64_t>(width, 1) + 3) / 4) * ((std::max<int64_t>(height, 1) + 3) / 4) * blockBytes;
}

}  // namespace cellgl

namespace cellgl {

// The levels of a chain of levels levels that are sent: at least one, and never past 1 x 1.
inline int levelsSent(int width, int height, int levels) {
  return std::min(std::max(levels, 1), fullChainLevels(width, height));
}

}  // namespace cellgl

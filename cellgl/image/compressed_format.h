#pragma once
// The block-compressed GL formats a CompressedTextureImage may hold: block bytes and sides,
// components, the extensions a driver needs for each, and the level sizes of a chain. One table
// serves the readers and the upload.

#include <algorithm>
#include <cstdint>

#include "cellgl/image/pixel_format.h"

namespace cellgl {

struct CompressedFormat {
  int format;              // the GL internal format (pixel_format.h)
  int blockBytes;          // per block of blockWidth x blockHeight pixels
  int components;          // the channels the format carries (3 for either DXT1)
  const char* name;        // for messages
  const char* extension;   // the driver needs this one ...
  const char* orExtension; // ... or this one (null: no alternative)
  const char* andExtension;  // and this one too (null: nothing more)
  int coreVersion = 0;     // the GL version (major x 10 + minor) that has the format without
                           // the extensions; 0: none does
  int blockWidth = 4;
  int blockHeight = 4;
};

// The entry of a GL internal format, or null for one that is not block-compressed here.
inline const CompressedFormat* findCompressedFormat(int format) {
  static const char s3tc[] = "GL_EXT_texture_compression_s3tc";
  static const char srgb[] = "GL_EXT_texture_sRGB";
  static const char rgtcArb[] = "GL_ARB_texture_compression_rgtc";
  static const char rgtcExt[] = "GL_EXT_texture_compression_rgtc";
  static const char bptc[] = "GL_ARB_texture_compression_bptc";
  static const char es3[] = "GL_ARB_ES3_compatibility";
  static const char astc[] = "GL_KHR_texture_compression_astc_ldr";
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
      {pixel::etc2Rgb, 8, 3, "ETC2", es3, nullptr, nullptr, 43},
      {pixel::etc2Srgb, 8, 3, "sRGB ETC2", es3, nullptr, nullptr, 43},
      {pixel::etc2RgbA1, 8, 4, "ETC2 punch-through alpha", es3, nullptr, nullptr, 43},
      {pixel::etc2SrgbA1, 8, 4, "sRGB ETC2 punch-through alpha", es3, nullptr, nullptr, 43},
      {pixel::etc2Rgba, 16, 4, "ETC2 EAC", es3, nullptr, nullptr, 43},
      {pixel::etc2SrgbAlpha, 16, 4, "sRGB ETC2 EAC", es3, nullptr, nullptr, 43},
      {pixel::eacR11, 8, 1, "EAC R11", es3, nullptr, nullptr, 43},
      {pixel::eacSignedR11, 8, 1, "signed EAC R11", es3, nullptr, nullptr, 43},
      {pixel::eacRg11, 16, 2, "EAC RG11", es3, nullptr, nullptr, 43},
      {pixel::eacSignedRg11, 16, 2, "signed EAC RG11", es3, nullptr, nullptr, 43},
  };
  // ASTC: 16 bytes a block of any of its sizes.
  static const char* const astcNames[pixel::astcSizes][2] = {
      {"ASTC 4x4", "sRGB ASTC 4x4"},       {"ASTC 5x4", "sRGB ASTC 5x4"},
      {"ASTC 5x5", "sRGB ASTC 5x5"},       {"ASTC 6x5", "sRGB ASTC 6x5"},
      {"ASTC 6x6", "sRGB ASTC 6x6"},       {"ASTC 8x5", "sRGB ASTC 8x5"},
      {"ASTC 8x6", "sRGB ASTC 8x6"},       {"ASTC 8x8", "sRGB ASTC 8x8"},
      {"ASTC 10x5", "sRGB ASTC 10x5"},     {"ASTC 10x6", "sRGB ASTC 10x6"},
      {"ASTC 10x8", "sRGB ASTC 10x8"},     {"ASTC 10x10", "sRGB ASTC 10x10"},
      {"ASTC 12x10", "sRGB ASTC 12x10"},   {"ASTC 12x12", "sRGB ASTC 12x12"},
  };
  static const struct AstcTable {
    CompressedFormat entries[2 * pixel::astcSizes];
    AstcTable() : entries() {
      for (int i = 0; i < pixel::astcSizes; ++i) {
        for (int srgbForm = 0; srgbForm < 2; ++srgbForm) {
          CompressedFormat& entry = entries[2 * i + srgbForm];
          entry = {srgbForm ? pixel::srgbAstcFirst + i : pixel::astcFirst + i, 16, 4, astcNames[i][srgbForm],
                   astc, nullptr, nullptr, 0, pixel::astcBlockSizes[i][0], pixel::astcBlockSizes[i][1]};
        }
      }
    }
  } astcTable;
  if (format >= pixel::astcFirst && format <= pixel::astcLast)
    return &astcTable.entries[2 * (format - pixel::astcFirst)];
  if (format >= pixel::srgbAstcFirst && format <= pixel::srgbAstcLast)
    return &astcTable.entries[2 * (format - pixel::srgbAstcFirst) + 1];
  for (const CompressedFormat& entry : table) {
    if (entry.format == format)
      return &entry;
  }
  return nullptr;
}

// The sRGB form (srgb) or the linear form of a block format that has both, else format itself.
inline int srgbForm(int format, bool srgb) {
  static const int pairs[][2] = {
      {pixel::dxt1Rgb, pixel::srgbDxt1},        {pixel::dxt1Rgba, pixel::srgbAlphaDxt1},
      {pixel::dxt3, pixel::srgbAlphaDxt3},      {pixel::dxt5, pixel::srgbAlphaDxt5},
      {pixel::bptc, pixel::srgbBptc},           {pixel::etc2Rgb, pixel::etc2Srgb},
      {pixel::etc2RgbA1, pixel::etc2SrgbA1},    {pixel::etc2Rgba, pixel::etc2SrgbAlpha},
  };
  for (const auto& pair : pairs) {
    if (format == pair[0] || format == pair[1])
      return pair[srgb ? 1 : 0];
  }
  if (format >= pixel::astcFirst && format <= pixel::astcLast)
    return srgb ? format - pixel::astcFirst + pixel::srgbAstcFirst : format;
  if (format >= pixel::srgbAstcFirst && format <= pixel::srgbAstcLast)
    return srgb ? format : format - pixel::srgbAstcFirst + pixel::astcFirst;
  return format;
}

// Levels of a full chain from width x height down to 1 x 1: later levels would repeat 1 x 1.
inline int fullChainLevels(int width, int height) {
  int levels = 1;
  for (int side = std::max(width, height); side > 1; side /= 2)
    ++levels;
  return levels;
}

// Bytes of one level of width x height pixels (each side at least 1) in blocks of blockBytes
// covering blockWidth x blockHeight pixels.
inline int64_t levelBytes(int64_t width, int64_t height, int blockBytes, int blockWidth = 4, int blockHeight = 4) {
  return ((std::max<int64_t>(width, 1) + blockWidth - 1) / blockWidth) *
         ((std::max<int64_t>(height, 1) + blockHeight - 1) / blockHeight) * blockBytes;
}

// The same for one level of format.
inline int64_t levelBytes(const CompressedFormat& format, int64_t width, int64_t height) {
  return levelBytes(width, height, format.blockBytes, format.blockWidth, format.blockHeight);
}

}  // namespace cellgl

namespace cellgl {

// The levels of a chain of levels levels that are sent: at least one, and never past 1 x 1.
inline int levelsSent(int width, int height, int levels) {
  return std::min(std::max(levels, 1), fullChainLevels(width, height));
}

}  // namespace cellgl

#pragma once
// The pixel-format codes a TextureImage carries (TextureImage::getFormat): GL's own values, so an
// image goes to GL as it is, defined here so that decoding needs no GL header.

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {
namespace pixel {

// Uncompressed samples of one byte each.
constexpr int alpha = 0x1906;           // pixel::alpha
constexpr int rgb = 0x1907;             // pixel::rgb
constexpr int rgba = 0x1908;            // pixel::rgba
constexpr int luminance = 0x1909;       // GL_LUMINANCE
constexpr int luminanceAlpha = 0x190A;  // GL_LUMINANCE_ALPHA

// Block-compressed formats: S3TC/DXT, RGTC and BPTC, with their sRGB and signed forms.
constexpr int dxt1Rgb = 0x83F0;            // pixel::dxt1Rgb
constexpr int dxt1Rgba = 0x83F1;           // pixel::dxt1Rgba
constexpr int dxt3 = 0x83F2;               // pixel::dxt3
constexpr int dxt5 = 0x83F3;               // pixel::dxt5
constexpr int srgbDxt1 = 0x8C4C;           // GL_COMPRESSED_SRGB_S3TC_DXT1_EXT
constexpr int srgbAlphaDxt1 = 0x8C4D;      // pixel::srgbAlphaDxt1
constexpr int srgbAlphaDxt3 = 0x8C4E;      // pixel::srgbAlphaDxt3
constexpr int srgbAlphaDxt5 = 0x8C4F;      // pixel::srgbAlphaDxt5
constexpr int rgtc1 = 0x8DBB;              // pixel::rgtc1
constexpr int signedRgtc1 = 0x8DBC;        // pixel::signedRgtc1
constexpr int rgtc2 = 0x8DBD;              // pixel::rgtc2
constexpr int signedRgtc2 = 0x8DBE;        // pixel::signedRgtc2
constexpr int bptc = 0x8E8C;               // pixel::bptc
constexpr int srgbBptc = 0x8E8D;           // pixel::srgbBptc
constexpr int bptcSignedFloat = 0x8E8E;    // pixel::bptcSignedFloat
constexpr int bptcUnsignedFloat = 0x8E8F;  // pixel::bptcUnsignedFloat

}  // namespace pixel
}  // namespace cellgl
CELLGL_PUBLIC_END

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

// Samples wider than a byte (SampleType u16, f16, f32): the layouts of one and two channels of
// data that is no grey picture (an image whose isRedGreen() is true), and the formats whose
// pixels are one packed 32-bit word each (getPixelBytes() 4), which images keep packed.
constexpr int red = 0x1903;           // GL_RED
constexpr int redGreen = 0x8227;      // GL_RG
constexpr int rgb10A2 = 0x8059;       // GL_RGB10_A2: R in bits 0-9, G 10-19, B 20-29, A 30-31
constexpr int r11G11B10F = 0x8C3A;    // GL_R11F_G11F_B10F: unsigned floats, R in the low bits
constexpr int rgb9E5 = 0x8C3D;        // GL_RGB9_E5: 9-bit mantissas, shared exponent in bits 27-31

// True for the packed 32-bit formats above.
constexpr bool isPacked(int format) {
  return format == rgb10A2 || format == r11G11B10F || format == rgb9E5;
}

}  // namespace pixel
}  // namespace cellgl
CELLGL_PUBLIC_END

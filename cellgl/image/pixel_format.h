#pragma once
// The pixel-format codes a TextureImage carries (TextureImage::getFormat): GL's own values, so an
// image goes to GL as it is, defined here so that decoding needs no GL header.

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {
namespace pixel {

// Uncompressed samples of one byte each.
constexpr int alpha = 0x1906;           // GL_ALPHA
constexpr int rgb = 0x1907;             // GL_RGB
constexpr int rgba = 0x1908;            // GL_RGBA
constexpr int luminance = 0x1909;       // GL_LUMINANCE
constexpr int luminanceAlpha = 0x190A;  // GL_LUMINANCE_ALPHA

// Block-compressed formats: S3TC/DXT, RGTC and BPTC, with their sRGB and signed forms.
constexpr int dxt1Rgb = 0x83F0;            // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
constexpr int dxt1Rgba = 0x83F1;           // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
constexpr int dxt3 = 0x83F2;               // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
constexpr int dxt5 = 0x83F3;               // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
constexpr int srgbDxt1 = 0x8C4C;           // GL_COMPRESSED_SRGB_S3TC_DXT1_EXT
constexpr int srgbAlphaDxt1 = 0x8C4D;      // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT
constexpr int srgbAlphaDxt3 = 0x8C4E;      // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT
constexpr int srgbAlphaDxt5 = 0x8C4F;      // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
constexpr int rgtc1 = 0x8DBB;              // GL_COMPRESSED_RED_RGTC1
constexpr int signedRgtc1 = 0x8DBC;        // GL_COMPRESSED_SIGNED_RED_RGTC1
constexpr int rgtc2 = 0x8DBD;              // GL_COMPRESSED_RG_RGTC2
constexpr int signedRgtc2 = 0x8DBE;        // GL_COMPRESSED_SIGNED_RG_RGTC2
constexpr int bptc = 0x8E8C;               // GL_COMPRESSED_RGBA_BPTC_UNORM
constexpr int srgbBptc = 0x8E8D;           // GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM
constexpr int bptcSignedFloat = 0x8E8E;    // GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT
constexpr int bptcUnsignedFloat = 0x8E8F;  // GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT

// Samples wider than a byte (SampleType u16, f16, f32): the layouts of one and two channels of
// data that is no grey picture (an image whose isRedGreen() is true), and the formats whose
// pixels are one packed 32-bit word each (getPixelBytes() 4), which images keep packed.
constexpr int red = 0x1903;           // GL_RED
constexpr int rg = 0x8227;            // GL_RG
constexpr int rgb10A2 = 0x8059;       // GL_RGB10_A2: R in bits 0-9, G 10-19, B 20-29, A 30-31
constexpr int r11G11B10F = 0x8C3A;    // GL_R11F_G11F_B10F: unsigned floats, R in the low bits
constexpr int rgb9E5 = 0x8C3D;        // GL_RGB9_E5: 9-bit mantissas, shared exponent in bits 27-31

// True for the packed 32-bit formats above.
constexpr bool isPacked(int format) {
  return format == rgb10A2 || format == r11G11B10F || format == rgb9E5;
}

// Mobile block formats: ETC2 and EAC (GL 4.3, GL_ARB_ES3_compatibility) and ASTC LDR
// (GL_KHR_texture_compression_astc_ldr), with their sRGB and signed forms.
constexpr int eacR11 = 0x9270;              // GL_COMPRESSED_R11_EAC
constexpr int eacSignedR11 = 0x9271;        // GL_COMPRESSED_SIGNED_R11_EAC
constexpr int eacRg11 = 0x9272;             // GL_COMPRESSED_RG11_EAC
constexpr int eacSignedRg11 = 0x9273;       // GL_COMPRESSED_SIGNED_RG11_EAC
constexpr int etc2Rgb = 0x9274;             // GL_COMPRESSED_RGB8_ETC2
constexpr int etc2Srgb = 0x9275;            // GL_COMPRESSED_SRGB8_ETC2
constexpr int etc2RgbA1 = 0x9276;           // GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2
constexpr int etc2SrgbA1 = 0x9277;          // GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2
constexpr int etc2Rgba = 0x9278;            // GL_COMPRESSED_RGBA8_ETC2_EAC
constexpr int etc2SrgbAlpha = 0x9279;       // GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC
// GL_COMPRESSED_RGBA_ASTC_4x4_KHR; the 14 block sizes follow in the order 4x4, 5x4, 5x5, 6x5,
// 6x6, 8x5, 8x6, 8x8, 10x5, 10x6, 10x8, 10x10, 12x10, 12x12 (astcBlockSizes).
constexpr int astcFirst = 0x93B0;
constexpr int astcLast = 0x93BD;       // GL_COMPRESSED_RGBA_ASTC_12x12_KHR
constexpr int srgbAstcFirst = 0x93D0;  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR
constexpr int srgbAstcLast = 0x93DD;   // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR
constexpr int astcSizes = 14;
// Block width and height of astcFirst + i and srgbAstcFirst + i.
constexpr int astcBlockSizes[astcSizes][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                              {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

}  // namespace pixel
}  // namespace cellgl
CELLGL_PUBLIC_END

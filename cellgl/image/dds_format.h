#pragma once
// DirectDraw Surface layout, shared by the DDS reader and the volume DDS file: the magic, the
// 124-byte surface description, the 20-byte DX10 extension that may follow it, and their bits.
// Offsets count from the start of the file.

#include <cstdint>

namespace cellgl {
namespace dds {

constexpr int magicBytes = 4;
constexpr int descriptionBytes = 124;
constexpr int headerBytes = magicBytes + descriptionBytes;
constexpr int dx10Bytes = 20;

constexpr int sizeAt = 4;  // the description's size, 124
constexpr int flagsAt = 8;
constexpr int heightAt = 12;
constexpr int widthAt = 16;
constexpr int pitchAt = 20;
constexpr int depthAt = 24;
constexpr int mipMapCountAt = 28;
constexpr int pixelFormatBytesAt = 76;  // the pixel format's size, 32
constexpr int pixelFormatBytes = 32;
constexpr int pixelFlagsAt = 80;
constexpr int fourCCAt = 84;
constexpr int bitCountAt = 88;
constexpr int masksAt = 92;  // red, green, blue, alpha
constexpr int capsAt = 108;
constexpr int caps2At = 112;

// dwFlags
constexpr uint32_t flagCaps = 0x1;
constexpr uint32_t flagHeight = 0x2;
constexpr uint32_t flagWidth = 0x4;
constexpr uint32_t flagPitch = 0x8;
constexpr uint32_t flagPixelFormat = 0x1000;
constexpr uint32_t flagDepth = 0x800000;

// The pixel format's dwFlags
constexpr uint32_t pixelAlpha = 0x1;
constexpr uint32_t pixelFourCC = 0x4;
constexpr uint32_t pixelRgb = 0x40;

// dwCaps and dwCaps2
constexpr uint32_t capsComplex = 0x8;
constexpr uint32_t capsTexture = 0x1000;
constexpr uint32_t caps2CubeMap = 0x200;
constexpr uint32_t caps2Volume = 0x200000;
// The faces in file order: +X, -X, +Y, -Y, +Z, -Z.
constexpr uint32_t cubeFaceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// The DX10 extension at file offset 128: offsets from its start.
constexpr int dxgiFormatAt = 0;
constexpr int dimensionAt = 4;
constexpr int miscFlagAt = 8;
constexpr int arraySizeAt = 12;
constexpr uint32_t dimension1D = 2;
constexpr uint32_t dimension2D = 3;
constexpr uint32_t dimension3D = 4;
constexpr uint32_t miscTextureCube = 0x4;

// Four characters as the little-endian 32-bit value a file stores.
constexpr uint32_t fourCC(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

}  // namespace dds
}  // namespace cellgl

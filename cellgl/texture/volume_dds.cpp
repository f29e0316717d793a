// Volume DDS: "DDS " then the 124-byte surface description, little-endian 32-bit fields at file
// offsets 8 (flags, depth bit 0x800000), 12 (height), 16 (width), 24 (depth) and 80 (pixel format
// flags: alpha 0x1, four-character code 0x4); then depth x height rows of B, G, R(, A) texels,
// each row padded with zeros to a multiple of 4 bytes. Masks and bit count are written, not read.

#include "cellgl/texture/volume_dds.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

const int kMagicSize = 4;
const int kHeaderSize = 124;
const int kDataOffset = kMagicSize + kHeaderSize;

const uint32_t kFlagsVolume = 0x00801007;  // caps, height, width, pixel format, depth
const uint32_t kFlagDepth = 0x800000;
const uint32_t kPixelRgb = 0x40;
const uint32_t kPixelAlpha = 0x1;
const uint32_t kPixelFourCc = 0x4;
const uint32_t kCapsComplexTexture = 0x1008;
const uint32_t kCaps2Volume = 0x200000;

void putU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint64_t paddedRowBytes(uint64_t width, int components) {
  return (width * static_cast<uint64_t>(components) + 3) & ~static_cast<uint64_t>(3);
}

// Copies count texels of components bytes, exchanging bytes 0 and 2 of each (RGB <-> BGR).
void swapRedBlue(unsigned char* dst, const unsigned char* src, int count, int components) {
  for (int i = 0; i < count; ++i) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    if (components == 4)
      dst[3] = src[3];
    dst += components;
    src += components;
  }
}

}  // namespace

VolumeImage::~VolumeImage() {
  free(data);
}

bool readVolumeDds(MemoryFile* file, VolumeImage& volume) {
  if (file == nullptr || file->getLength() < kDataOffset)
    return false;
  const unsigned char* start = file->getPtr(0);
  if (start == nullptr || std::memcmp(start, "DDS ", kMagicSize) != 0)
    return false;
  uint32_t flags = le32(start + 8);
  uint32_t pixelFlags = le32(start + 80);
  if ((pixelFlags & kPixelFourCc) != 0 || (flags & kFlagDepth) == 0)
    return false;
  uint64_t width = le32(start + 16);
  uint64_t height = le32(start + 12);
  uint64_t depth = le32(start + 24);
  int components = (pixelFlags & kPixelAlpha) != 0 ? 4 : 3;
  if (width == 0 || height == 0 || depth == 0)
    return false;

  // Every row must lie inside the file; checked step by step so no product overflows.
  uint64_t available = static_cast<uint64_t>(file->getLength() - kDataOffset);
  uint64_t rowBytes = paddedRowBytes(width, components);
  if (rowBytes > available || rowBytes * height > available || rowBytes * height * depth > available)
    return false;

  uint64_t texelRow = width * static_cast<uint64_t>(components);
  unsigned char* pixels = static_cast<unsigned char*>(malloc(texelRow * height * depth));
  if (pixels == nullptr)
    return false;
  const unsigned char* row = file->getPtr(kDataOffset);
  unsigned char* out = pixels;
  for (uint64_t r = 0; r < height * depth; ++r) {
    swapRedBlue(out, row, static_cast<int>(width), components);
    row += rowBytes;
    out += texelRow;
  }
  free(volume.data);
  volume.data = pixels;
  volume.width = static_cast<int>(width);
  volume.height = static_cast<int>(height);
  volume.depth = static_cast<int>(depth);
  volume.components = components;
  return true;
}

bool saveVolumeDds(int width, int height, int depth, int components, const unsigned char* data,
                   const char* fileName) {
  if ((components != 3 && components != 4) || width <= 0 || height <= 0 || depth <= 0 ||
      data == nullptr || fileName == nullptr)
    return false;
  uint64_t texelRow = static_cast<uint64_t>(width) * components;
  uint64_t rowBytes = paddedRowBytes(static_cast<uint64_t>(width), components);

  unsigned char header[kDataOffset] = {};
  std::memcpy(header, "DDS ", kMagicSize);
  unsigned char* h = header + kMagicSize;
  putU32(h + 0, kHeaderSize);
  putU32(h + 4, kFlagsVolume);
  putU32(h + 8, static_cast<uint32_t>(height));
  putU32(h + 12, static_cast<uint32_t>(width));
  putU32(h + 20, static_cast<uint32_t>(depth));
  putU32(h + 72, 32);
  putU32(h + 76, components == 4 ? kPixelRgb | kPixelAlpha : kPixelRgb);
  putU32(h + 84, static_cast<uint32_t>(8 * components));
  putU32(h + 88, 0x00FF0000);
  putU32(h + 92, 0x0000FF00);
  putU32(h + 96, 0x000000FF);
  putU32(h + 100, components == 4 ? 0xFF000000 : 0);
  putU32(h + 104, kCapsComplexTexture);
  putU32(h + 108, kCaps2Volume);

  unsigned char* row = static_cast<unsigned char*>(calloc(rowBytes, 1));
  if (row == nullptr)
    return false;
  FILE* out = fopen(nativePath(fileName).c_str(), "wb");
  if (out == nullptr) {
    free(row);
    return false;
  }
  bool ok = fwrite(header, 1, sizeof header, out) == sizeof header;
  uint64_t rows = static_cast<uint64_t>(height) * static_cast<uint64_t>(depth);
  for (uint64_t r = 0; ok && r < rows; ++r) {
    swapRedBlue(row, data, width, components);
    ok = fwrite(row, 1, rowBytes, out) == rowBytes;
    data += texelRow;
  }
  ok = (fclose(out) == 0) && ok;
  free(row);
  return ok;
}

GLuint loadVolumeTexture(bool mipmap, const char* fileName) {
  if (fileName == nullptr)
    return 0;
  MemoryFile* file = openFile(fileName);
  if (file == nullptr)
    return 0;
  GLuint texture = loadVolumeTexture(mipmap, file);
  delete file;
  return texture;
}

GLuint loadVolumeTexture(bool mipmap, MemoryFile* file) {
  VolumeImage volume;
  if (glTexImage3DEXT == nullptr || !readVolumeDds(file, volume))
    return 0;
  // A volume the driver cannot hold would leave an empty texture behind.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
  if (volume.width > maxSize || volume.height > maxSize || volume.depth > maxSize)
    return 0;

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_3D, texture);
  if (mipmap)
    glTexParameteri(GL_TEXTURE_3D, GL_GENERATE_MIPMAP, GL_TRUE);
  // The texels are tightly packed; rows of 3-component texels are not 4-byte aligned.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3DEXT(GL_TEXTURE_3D, 0, volume.components, volume.width, volume.height, volume.depth, 0,
                  volume.components == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, volume.data);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
  return texture;
}

}  // namespace cellgl

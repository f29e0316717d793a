// Volume DDS: "DDS " then the 124-byte surface description, little-endian 32-bit fields at file
// offsets 8 (flags, depth bit 0x800000), 12 (height), 16 (width), 24 (depth) and 80 (pixel format
// flags: alpha 0x1, four-character code 0x4); then depth x height rows of B, G, R(, A) texels,
// each row padded with zeros to a multiple of 4 bytes. Masks and bit count are written, not read.

#include "cellgl/texture/volume_dds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/texture/file_replacement.h"
#include "cellgl/texture/texture_objects.h"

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
  if (fileName == nullptr)
    return setError(Error::io, "saveVolumeDds: no file name");
  if ((components != 3 && components != 4) || width <= 0 || height <= 0 || depth <= 0 ||
      data == nullptr) {
    setError(Error::unsupported, "a volume DDS holds 3 or 4 components and at least one texel, "
             "not %d x %d x %d of %d", width, height, depth, components);
    prefixError(fileName);
    return false;
  }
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
  if (row == nullptr) {
    setError(Error::outOfMemory, "no memory for a row of %llu bytes",
             static_cast<unsigned long long>(rowBytes));
    prefixError(fileName);
    return false;
  }
  FileReplacement out(fileName);
  bool ok = out.write(header, sizeof header);
  uint64_t rows = static_cast<uint64_t>(height) * static_cast<uint64_t>(depth);
  for (uint64_t r = 0; ok && r < rows; ++r) {
    swapRedBlue(row, data, width, components);
    ok = out.write(row, rowBytes);
    data += texelRow;
  }
  free(row);
  return ok && out.commit();
}

GLuint loadVolumeTexture(bool mipmap, const char* fileName) {
  if (fileName == nullptr) {
    setError(Error::notFound, "loadVolumeTexture: no file name");
    return 0;
  }
  unsigned long before = errorSerial();
  MemoryFile* file = openFile(fileName);
  GLuint texture = 0;
  if (file == nullptr) {
    if (errorSerial() == before)
      setError(Error::notFound, "not found on disk or in any source");
  } else {
    texture = loadVolumeTexture(mipmap, file);
    delete file;
  }
  if (texture == 0)
    prefixError(fileName);
  return texture;
}

GLuint loadVolumeTexture(bool mipmap, MemoryFile* file) {
  bool core = isCoreProfile();
  if ((core ? glTexImage3D == nullptr : glTexImage3DEXT == nullptr)) {
    setError(Error::unsupported, "the driver has no 3D textures");
    return 0;
  }
  VolumeImage volume;
  unsigned long before = errorSerial();
  if (!readVolumeDds(file, volume)) {
    if (errorSerial() == before)
      setError(Error::corrupt, "not an uncompressed volume DDS file the rows of which it holds");
    return 0;
  }
  // A volume the driver cannot hold would leave an empty texture behind.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
  if (volume.width > maxSize || volume.height > maxSize || volume.depth > maxSize) {
    setError(Error::unsupported, "%d x %d x %d is beyond the driver's 3D texture size of %d",
             volume.width, volume.height, volume.depth, maxSize);
    return 0;
  }

  GLuint texture = beginTexture(GL_TEXTURE_3D, GL_REPEAT);
  if (mipmap)
    beginDriverMipmaps(GL_TEXTURE_3D);
  GLenum format = volume.components == 4 ? GL_RGBA : GL_RGB;
  {
    // The texels are tightly packed: byte alignment for the 3-component rows.
    UnpackState unpack(1);
    // A core profile takes sized internal formats only, and no longer the component count.
    if (core)
      glTexImage3D(GL_TEXTURE_3D, 0, volume.components == 4 ? GL_RGBA8 : GL_RGB8, volume.width, volume.height,
                   volume.depth, 0, format, GL_UNSIGNED_BYTE, volume.data);
    else
      glTexImage3DEXT(GL_TEXTURE_3D, 0, volume.components, volume.width, volume.height, volume.depth, 0, format,
                      GL_UNSIGNED_BYTE, volume.data);
  }
  if (mipmap)
    endDriverMipmaps(GL_TEXTURE_3D);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, minFilter(mipmap));
  return finishTexture(texture, "the volume");
}

}  // namespace cellgl

/*
 * Holds a picture in one malloc block and sends it to the bound GL texture, as plain rows or as
 * block-compressed mipmap levels. For plain images, imageByteCount bounds the size before the
 * constructor allocates, putLine fills rows from packed pixels, and upload takes the GLU path or
 * uploadCore depending on the context. The compressed class reuses the base's fields and block but
 * walks a chain of levels; chainSize and its upload step through that chain with the same halving,
 * so they must change together. A failed allocation shows as null data, and both uploads then
 * refuse the image.
 */
#include "cellgl/texture/texture_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/texture/compressed_format.h"
#include "cellgl/texture/texture_objects.h"

namespace cellgl {

namespace {

// Clamps a stored level count to what GL can take: for 8 x 8, a count of 0 gives 1 and a count of
// 10 gives 4.
int levelsSent(int width, int height, int levels) {
  return std::min(std::max(levels, 1), fullChainLevels(width, height));
}

}  // namespace

int64_t imageByteCount(int64_t width, int64_t height, int64_t numComponents) {
  if (width <= 0 || height <= 0 || numComponents <= 0)
    return -1;
  // Each factor is checked against the ceiling first, so the products cannot overflow.
  if (width > imageByteCeiling || height > imageByteCeiling || numComponents > imageByteCeiling)
    return -1;
  int64_t row = width * numComponents;
  // Dividing instead of multiplying keeps the test exact: 16384 RGBA pixels make a row of 65536
  // bytes, 2^30 / 65536 is 16384, so a height of 16384 passes and 16385 gives -1.
  if (row > imageByteCeiling || height > imageByteCeiling / row)
    return -1;
  return row * height;
}

// The size fields keep the arguments even when allocation is refused, so they say nothing about
// success. Other component counts, such as 2, still get memory, but format -1 makes upload refuse
// them and putLine ignores them.
TextureImage::TextureImage(int w, int h, int components)
    : width(w), height(h), numComponents(components), levels(1) {
  switch (components) {
    case 1: format = GL_ALPHA; break;
    case 3: format = GL_RGB; break;
    case 4: format = GL_RGBA; break;
    default: format = -1; break;
  }
  if (w < 0 || h < 0 || components < 0)
    return;
  // An image without pixels still gets a real block, so that data null always means failure.
  int64_t bytes = (w == 0 || h == 0 || components == 0) ? 0 : imageByteCount(w, h, components);
  if (bytes < 0)
    return;
  data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(std::max<int64_t>(bytes, 1))));
}

TextureImage::~TextureImage() {
  std::free(data);
}

// The caller supplies at least width entries in pixels. Samples are taken out by shifts, so the
// result does not depend on byte order: 0x80402010 is stored as 10 20 40 80 in hex for four
// components, 10 20 40 for three and 10 for one.
void TextureImage::putLine(int y, const uint32_t* pixels) {
  if (data == nullptr || pixels == nullptr || y < 0 || y >= height || width <= 0)
    return;
  unsigned char* out = data + static_cast<size_t>(y) * width * numComponents;
  switch (numComponents) {
    case 4:
      for (int x = 0; x < width; ++x, out += 4) {
        uint32_t p = pixels[x];
        out[0] = p & 0xFF;
        out[1] = (p >> 8) & 0xFF;
        out[2] = (p >> 16) & 0xFF;
        out[3] = p >> 24;
      }
      break;
    case 3:
      for (int x = 0; x < width; ++x, out += 3) {
        uint32_t p = pixels[x];
        out[0] = p & 0xFF;
        out[1] = (p >> 8) & 0xFF;
        out[2] = (p >> 16) & 0xFF;
      }
      break;
    case 1:
      for (int x = 0; x < width; ++x)
        out[x] = pixels[x] & 0xFF;
      break;
    default:
      break;
  }
}

bool TextureImage::upload(GLenum target, bool mipmaps) {
  if (data == nullptr || format == -1 || width < 0 || height < 0)
    return false;
  // Rows have no padding: an RGB row 3 pixels wide is 9 bytes, and GL's default alignment of 4
  // would step 12 bytes to the next one.
  UnpackState unpack(1);
  if (isCoreProfile())
    return uploadCore(target, mipmaps);
  // The internal format is the component count, except that one component stays alpha: as
  // internal format 1 (luminance) its alpha data would arrive as zero luminance.
  GLint internalFormat = numComponents == 1 ? GL_ALPHA : numComponents;
  // A 1D texture takes width pixels from the start of data, so row 0 alone is used whatever the
  // height.
  if (target == GL_TEXTURE_1D) {
    if (mipmaps)
      gluBuild1DMipmaps(target, internalFormat, width, format, GL_UNSIGNED_BYTE, data);
    else
      glTexImage1D(target, 0, internalFormat, width, 0, format, GL_UNSIGNED_BYTE, data);
  } else {
    if (mipmaps)
      gluBuild2DMipmaps(target, internalFormat, width, height, format, GL_UNSIGNED_BYTE, data);
    else
      glTexImage2D(target, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, data);
  }
  return true;
}

// Relies on upload having rejected format -1 and null data, and on its UnpackState still being in
// scope.
bool TextureImage::uploadCore(GLenum target, bool mipmaps) {
  CoreFormat core = coreFormatOf(static_cast<GLenum>(format), numComponents);
  if (target == GL_TEXTURE_1D)
    glTexImage1D(target, 0, core.internalFormat, width, 0, core.format, GL_UNSIGNED_BYTE, data);
  else
    glTexImage2D(target, 0, core.internalFormat, width, height, 0, core.format, GL_UNSIGNED_BYTE, data);
  // Level 0 is in place by now, which mipmap generation needs as its source.
  setSwizzle(target, core.swizzle);
  // A face alone cannot be mipmapped: the cube map's maker generates once all six are in.
  if (mipmaps && !isCubeFace(target))
    endDriverMipmaps(target);
  return true;
}

// Starts from the empty base image, because the base's sizing constructor would allocate
// uncompressed bytes and pick a pixel format. Here format holds the compressed GL format instead.
// The base destructor frees the block.
CompressedTextureImage::CompressedTextureImage(int w, int h, int components, int compressedFormat,
                                               int levelCount, int dataSize) {
  width = w;
  height = h;
  numComponents = components;
  format = compressedFormat;
  levels = levelCount;
  compressed = true;
  if (dataSize < 0 || dataSize > imageByteCeiling)
    return;
  data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(std::max(dataSize, 1))));
}

CompressedTextureImage::~CompressedTextureImage() = default;

// For 8 x 8 with 8-byte blocks and 4 levels the sum is 32 + 8 + 8 + 8 = 56 bytes, since levels
// smaller than a block still take a whole one.
int64_t CompressedTextureImage::chainSize(int w, int h, int compressedFormat, int levelCount) {
  const CompressedFormat* info = findCompressedFormat(compressedFormat);
  if (w < 0 || h < 0 || info == nullptr)
    return -1;
  int count = levelsSent(w, h, levelCount);
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    total += levelBytes(w, h, info->blockBytes);
    if (total > imageByteCeiling)
      return -1;
    w /= 2;
    h /= 2;
  }
  return total;
}

namespace {

// True when the driver has what format needs; otherwise records which extension it lacks.
bool driverHas(const CompressedFormat& format) {
  const char* missing = nullptr;
  // Either extension or orExtension is enough; andExtension, where set, is needed as well.
  if (!isExtensionSupported(format.extension) &&
      (format.orExtension == nullptr || !isExtensionSupported(format.orExtension)))
    missing = format.extension;
  else if (format.andExtension != nullptr && !isExtensionSupported(format.andExtension))
    missing = format.andExtension;
  if (missing == nullptr)
    return true;
  // The alternative is named only when both choices are absent; a lacking andExtension is reported
  // alone.
  return setError(Error::unsupported, "%s textures need %s%s%s, which the driver lacks", format.name, missing,
                  missing == format.extension && format.orExtension != nullptr ? " or " : "",
                  missing == format.extension && format.orExtension != nullptr ? format.orExtension : "");
}

}  // namespace

bool CompressedTextureImage::upload(GLenum target, bool mipmaps) {
  const CompressedFormat* info = findCompressedFormat(format);
  if (data == nullptr || info == nullptr)
    return setError(Error::unsupported, "compressed image without data or of unknown format 0x%X", unsigned(format));
  // Also bounds each level below, so its byte size fits the int that GL takes.
  if (chainSize(width, height, format, mipmaps ? levels : 1) < 0)
    return setError(Error::overLimit, "compressed chain of %d x %d beyond %lld bytes", width, height,
                    static_cast<long long>(imageByteCeiling));
  // A core profile need not answer to the extension's name.
  auto compressedTexImage2D = pickCall(glCompressedTexImage2DARB, glCompressedTexImage2D);
  if (compressedTexImage2D == nullptr)
    return setError(Error::unsupported, "the driver has no glCompressedTexImage2D");
  if (!driverHas(*info))
    return false;
  // A 16 x 16 image with 3 stored levels sends 3 of a possible 5, so the maximum level below
  // becomes 2.
  int count = mipmaps ? levelsSent(width, height, levels) : 1;
  // GL takes texture parameters on the whole cube map, not on a face, so they need their own
  // target.
  GLenum parameters = parameterTarget(target);
  UnpackState unpack(1);
  bool generate = mipmaps && levels <= 1;
  if (generate)
    beginDriverMipmaps(parameters);
  // A chain that stops short of 1 x 1 is complete only when sampling stops at its last level.
  if (mipmaps && levels > 1 && count < fullChainLevels(width, height))
    glTexParameteri(parameters, GL_TEXTURE_MAX_LEVEL, count - 1);
  int w = width, h = height;
  // Levels lie back to back: at 16 x 16 with 16-byte blocks, level 0 takes 256 bytes, level 1
  // starts at 256 and level 2 at 320. The builder must have allocated the whole chain.
  size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    int size = static_cast<int>(levelBytes(w, h, info->blockBytes));
    // The shorter side halves to 0 before the longer one reaches 1, so 8 x 2 gets to 2 x 0 at
    // level 2 and is sent as 2 x 1.
    compressedTexImage2D(target, i, format, std::max(w, 1), std::max(h, 1), 0, size, data + offset);
    offset += size;
    w /= 2;
    h /= 2;
  }
  if (generate && !isCubeFace(target))
    endDriverMipmaps(target);
  return true;
}

}  // namespace cellgl

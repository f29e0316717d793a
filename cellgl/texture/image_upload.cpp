/*
 * Uploads a TextureImage to the texture bound at a GL target, choosing the route by the image's
 * format and the context's profile. uploadImage separates block-compressed images from pixels;
 * pixels then go through uploadDeep, uploadCore or the legacy calls. Mipmaps come from the image's
 * own levels, the library's box chain, GLU or the driver, depending on the route. The assertions
 * at the top let the routes cast an image's format straight to a GLenum.
 */
#include <algorithm>
#include <cstddef>

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/image/compressed_format.h"
#include "cellgl/texture/level_upload.h"
#include "cellgl/texture/pixel_transfer.h"
#include "cellgl/texture/texture_objects.h"
#include "cellgl/texture/texture_utils.h"

namespace cellgl {

// The image layer keeps GL's values for its pixel formats without GL's headers.
static_assert(pixel::alpha == GL_ALPHA && pixel::rgb == GL_RGB && pixel::rgba == GL_RGBA &&
              pixel::luminance == GL_LUMINANCE && pixel::luminanceAlpha == GL_LUMINANCE_ALPHA);
static_assert(pixel::dxt1Rgb == GL_COMPRESSED_RGB_S3TC_DXT1_EXT && pixel::dxt1Rgba == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT &&
              pixel::dxt3 == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT && pixel::dxt5 == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
static_assert(pixel::srgbDxt1 == GL_COMPRESSED_SRGB_S3TC_DXT1_EXT &&
              pixel::srgbAlphaDxt1 == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT &&
              pixel::srgbAlphaDxt3 == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT &&
              pixel::srgbAlphaDxt5 == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT);
static_assert(pixel::rgtc1 == GL_COMPRESSED_RED_RGTC1 && pixel::signedRgtc1 == GL_COMPRESSED_SIGNED_RED_RGTC1 &&
              pixel::rgtc2 == GL_COMPRESSED_RG_RGTC2 && pixel::signedRgtc2 == GL_COMPRESSED_SIGNED_RG_RGTC2);
static_assert(pixel::bptc == GL_COMPRESSED_RGBA_BPTC_UNORM && pixel::srgbBptc == GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM &&
              pixel::bptcSignedFloat == GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT &&
              pixel::bptcUnsignedFloat == GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT);
static_assert(pixel::red == GL_RED && pixel::rg == GL_RG);
static_assert(pixel::eacR11 == GL_COMPRESSED_R11_EAC && pixel::eacSignedR11 == GL_COMPRESSED_SIGNED_R11_EAC &&
              pixel::eacRg11 == GL_COMPRESSED_RG11_EAC && pixel::eacSignedRg11 == GL_COMPRESSED_SIGNED_RG11_EAC &&
              pixel::etc2Rgb == GL_COMPRESSED_RGB8_ETC2 && pixel::etc2Srgb == GL_COMPRESSED_SRGB8_ETC2 &&
              pixel::etc2RgbA1 == GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2 &&
              pixel::etc2SrgbA1 == GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2 &&
              pixel::etc2Rgba == GL_COMPRESSED_RGBA8_ETC2_EAC &&
              pixel::etc2SrgbAlpha == GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC);
// Both ends and one point inside each range are checked: the sixth format must be 8x5 and the
// twelfth sRGB one 10x10, so a list in another order does not compile.
static_assert(pixel::astcFirst == GL_COMPRESSED_RGBA_ASTC_4x4_KHR &&
              pixel::astcFirst + 5 == GL_COMPRESSED_RGBA_ASTC_8x5_KHR &&
              pixel::astcLast == GL_COMPRESSED_RGBA_ASTC_12x12_KHR &&
              pixel::srgbAstcFirst == GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR &&
              pixel::srgbAstcFirst + 11 == GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR &&
              pixel::srgbAstcLast == GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR);

namespace {

// Sends byte samples under a core profile. Core profiles have no alpha or luminance formats, so
// the samples go in under the format coreFormatOf picks, and the swizzle set afterwards maps the
// stored channels to what shaders read. Levels below 0 come from the box chain, or from the driver
// for a 1D target.
bool uploadCore(const TextureImage& image, GLenum target, bool mipmaps) {
  const unsigned char* data = image.getData();
  int width = image.getWidth(), height = image.getHeight();
  CoreFormat core = coreFormatOf(static_cast<GLenum>(image.getFormat()), image.getNumComponents());
  if (target == GL_TEXTURE_1D)
    glTexImage1D(target, 0, core.internalFormat, width, 0, core.format, GL_UNSIGNED_BYTE, data);
  else
    glTexImage2D(target, 0, core.internalFormat, width, height, 0, core.format, GL_UNSIGNED_BYTE, data);
  setSwizzle(target, core.swizzle);
  // Both sides must be at most 1 to stop here: a 1 x 1 image is its own whole chain, while 1 x 4
  // still needs 1 x 2 and 1 x 1.
  if (!mipmaps || (width <= 1 && height <= 1))
    return true;
  // The library's box chain costs a fraction of glGenerateMipmap on llvmpipe and gives every
  // face its levels; a 1D image is one row of a larger picture, which the driver mipmaps.
  if (target == GL_TEXTURE_1D) {
    endDriverMipmaps(target);
    return true;
  }
  // Level 0 is already in place, so only levels 1 and up follow. The last field is false because
  // glTexImage2D above made mutable storage, so each further level must be specified in full.
  LevelSender sender{target, core.internalFormat, core.format, GL_UNSIGNED_BYTE, false};
  return sender.sendBoxChain(image, false);
}

// Every level the image holds (level 0 alone without mipmaps), or level 0 and the driver's chain.
bool uploadDeep(const TextureImage& image, GLenum target, bool mipmaps) {
  PixelTransfer t;
  if (!deepTransferOf(image, t))
    return false;
  const int width = image.getWidth(), height = image.getHeight();
  const int count = mipmaps ? levelsSent(width, height, image.getLevels()) : 1;
  // Texture parameters belong to the whole texture, and glTexParameteri takes no single cube face
  // as its target, so the parameter calls use this target and the image calls use the original
  // one.
  const GLenum parameters = parameterTarget(target);
  // The driver builds the chain only for an image that brings no levels of its own and is larger
  // than 1 x 1.
  const bool generate = mipmaps && image.getLevels() <= 1 && (width > 1 || height > 1);
  UnpackState unpack(1);
  if (generate)
    beginDriverMipmaps(parameters);
  // For 256 x 256 the full chain has 9 levels; if count is 5, the maximum level becomes 4 and
  // sampling never asks for the absent levels 5 to 8.
  if (mipmaps && !generate && count < fullChainLevels(width, height))
    glTexParameteri(parameters, GL_TEXTURE_MAX_LEVEL, count - 1);
  for (int level = 0; level < count; ++level) {
    const int w = image.levelWidth(level), h = image.levelHeight(level);
    if (target == GL_TEXTURE_1D)
      glTexImage1D(target, level, t.internalFormat, w, 0, t.format, t.type, image.surface(level));
    else
      glTexImage2D(target, level, t.internalFormat, w, h, 0, t.format, t.type, image.surface(level));
  }
  if (t.swizzle != nullptr)
    setSwizzle(target, t.swizzle);
  // Generating a cube map's mipmaps takes the base level of all six faces, so an upload of one
  // face leaves the chain unfinished here.
  if (generate && !isCubeFace(target))
    endDriverMipmaps(target);
  return true;
}

// Checks an uncompressed image and picks its route. Deep images are taken out before the profile
// is tested, so they go through uploadDeep under either profile; only byte samples reach
// uploadCore or the legacy calls below it.
bool uploadPixels(const TextureImage& image, GLenum target, bool mipmaps) {
  const unsigned char* data = image.getData();
  int width = image.getWidth(), height = image.getHeight(), numComponents = image.getNumComponents();
  GLenum format = static_cast<GLenum>(image.getFormat());
  if (data == nullptr || width < 0 || height < 0)
    return setError(Error::invalidArgument, "an image without data");
  // Cast to GLenum, -1 would become 0xFFFFFFFF, which is no pixel format, so it is refused before
  // anything is sent.
  if (image.getFormat() == -1)
    return setError(Error::unsupported, "an image of %d components, which GL takes in no pixel format", numComponents);
  if (isDeepImage(image))
    return uploadDeep(image, target, mipmaps);
  // This stays in scope during uploadCore too, which sets no unpack state of its own.
  UnpackState unpack(1);
  if (isCoreProfile())
    return uploadCore(image, target, mipmaps);
  // The internal format is the component count, except that one component stays alpha: as
  // internal format 1 (luminance) its alpha data would arrive as zero luminance.
  GLint internalFormat = numComponents == 1 ? GL_ALPHA : numComponents;
  if (target == GL_TEXTURE_1D) {
    if (mipmaps)
      gluBuild1DMipmaps(target, internalFormat, width, format, GL_UNSIGNED_BYTE, data);
    else
      glTexImage1D(target, 0, internalFormat, width, 0, format, GL_UNSIGNED_BYTE, data);
  } else {
    // GLU sends level 0 as well as the smaller ones. It may rescale a picture whose sides are not
    // powers of two, so level 0 need not have the image's size.
    if (mipmaps)
      gluBuild2DMipmaps(target, internalFormat, width, height, format, GL_UNSIGNED_BYTE, data);
    else
      glTexImage2D(target, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, data);
  }
  return true;
}

// Sends block-compressed data as it is stored, without decoding it. All the checks, from missing
// data to driver support, come before the first level is sent, so a refused image leaves the
// texture's levels as they were.
bool uploadBlocks(const TextureImage& image, GLenum target, bool mipmaps) {
  const unsigned char* data = image.getData();
  int width = image.getWidth(), height = image.getHeight(), levels = image.getLevels();
  GLenum format = static_cast<GLenum>(image.getFormat());
  const CompressedFormat* info = findCompressedFormat(image.getFormat());
  if (data == nullptr)
    return setError(Error::invalidArgument, "a compressed image without data");
  if (info == nullptr)
    return setError(Error::unsupported, "a compressed image of unknown format 0x%X", unsigned(format));
  // Without mipmaps only level 0 counts against the ceiling, so an image whose full chain is too
  // large can still be sent alone.
  if (CompressedTextureImage::chainSize(width, height, image.getFormat(), mipmaps ? levels : 1) < 0)
    return setError(Error::overLimit, "compressed chain of %d x %d beyond %lld bytes", width, height,
                    static_cast<long long>(imageByteCeiling));
  // A core profile need not answer to the extension's name.
  auto compressedTexImage2D = pickCall(glCompressedTexImage2DARB, glCompressedTexImage2D);
  if (compressedTexImage2D == nullptr)
    return setError(Error::unsupported, "the driver has no glCompressedTexImage2D");
  if (!driverHas(*info))
    return false;
  int count = mipmaps ? levelsSent(width, height, levels) : 1;
  GLenum parameters = parameterTarget(target);
  UnpackState unpack(1);
  bool generate = mipmaps && levels <= 1;
  // This comes before level 0 is sent and its counterpart after the loop, the same order as in
  // uploadDeep.
  if (generate)
    beginDriverMipmaps(parameters);
  // A chain that stops short of 1 x 1 is complete only when sampling stops at its last level.
  if (mipmaps && levels > 1 && count < fullChainLevels(width, height))
    glTexParameteri(parameters, GL_TEXTURE_MAX_LEVEL, count - 1);
  // Level by level of the first layer and face: an array's or cube map's other surfaces lie
  // between one level and the next.
  int w = width, h = height;
  // Sides halve rounding down and reach GL as at least 1. An 8 x 2 image goes as 8 x 2, 4 x 1, 2 x
  // 1 and 1 x 1, with h already 0 from the third level on; levelBytes is given the unclamped
  // sides.
  for (int i = 0; i < count; ++i) {
    int size = static_cast<int>(levelBytes(*info, w, h));
    compressedTexImage2D(target, i, format, std::max(w, 1), std::max(h, 1), 0, size, image.surface(i));
    w /= 2;
    h /= 2;
  }
  if (generate && !isCubeFace(target))
    endDriverMipmaps(target);
  return true;
}

}  // namespace

// The context is checked first because both routes call GL. The image goes to whatever texture is
// bound, so the caller must bind it beforehand.
bool uploadImage(const TextureImage& image, GLenum target, bool mipmaps) {
  if (!haveCurrentContext("uploadImage"))
    return false;
  return image.isCompressed() ? uploadBlocks(image, target, mipmaps) : uploadPixels(image, target, mipmaps);
}

}  // namespace cellgl

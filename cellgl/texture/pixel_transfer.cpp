/*
 * Chooses how deep and packed images are handed to GL: internal format, transfer format, sample
 * type and, where needed, a swizzle. Packed formats are looked up by format alone, while other
 * images pick a table row by sample type and a column by component count and meaning. What the
 * context offers is gathered beforehand in a DeepTransferContext, so the choice itself asks GL
 * nothing. A transfer may be partly filled when the result is false and counts only when it is
 * true.
 */
#include "cellgl/texture/pixel_transfer.h"

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/image/pixel_format.h"

namespace cellgl {

// The image code has its own format constants; the build stops if one of these differs from the GL
// value it stands for.
static_assert(pixel::red == GL_RED && pixel::rg == GL_RG && pixel::rgb10A2 == GL_RGB10_A2 &&
              pixel::r11G11B10F == GL_R11F_G11F_B10F && pixel::rgb9E5 == GL_RGB9_E5);

namespace {

// Core profiles lack luminance and alpha formats, so these rebuild them from red and green: grey
// 0.5 with alpha 0.25, stored as (r, g), is sampled as (0.5, 0.5, 0.5, 0.25). PixelTransfer points
// at these arrays, which live as long as the program.
const GLint greySwizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
const GLint greyAlphaSwizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
const GLint alphaSwizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};

// Internal formats by sample type (u16, f16, f32) and layout.
struct Sized {
  // The rows below are filled by position, so this order and theirs must change together.
  GLint red, redGreen, rgb, rgba, luminance, luminanceAlpha, alpha;
};
// deepTransferOf picks rows by number: 0 for u16, 1 for f16, 2 for f32.
const Sized sizedFormats[] = {
    {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16, GL_LUMINANCE16, GL_LUMINANCE16_ALPHA16, GL_ALPHA16},
    {GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F, GL_LUMINANCE16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_ALPHA16F_ARB},
    {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F, GL_LUMINANCE32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_ALPHA32F_ARB},
};

// True when the context has extension (has) or is a core profile, which has them all; otherwise
// the reason names it.
bool contextHas(const DeepTransferContext& context, bool has, const char* extension, const char* what) {
  if (context.core || has)
    return true;
  return setError(Error::unsupported, "%s textures need %s, which the context lacks", what, extension);
}

bool packedTransfer(int format, PixelTransfer& t, const DeepTransferContext& c) {
  switch (format) {
    case pixel::rgb10A2:
      // Assigning the whole struct also sets swizzle back to null.
      t = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
      return true;
    case pixel::r11G11B10F:
      t = {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV};
      return contextHas(c, c.packedFloat, "GL_EXT_packed_float", "R11F_G11F_B10F");
    // Takes whatever packed format is not named above, so a newly added one needs its own case.
    default:
      t = {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV};
      return contextHas(c, c.sharedExponent, "GL_EXT_texture_shared_exponent", "RGB9_E5");
  }
}

}  // namespace

bool isDeepImage(const TextureImage& image) {
  // The packed test stands apart from the sample type, so a packed image counts as deep even if
  // its samples are reported as u8.
  return !image.isCompressed() && (image.getSampleType() != SampleType::u8 || pixel::isPacked(image.getFormat()));
}

// Needs the context current on the calling thread; the result is a plain value that can be passed
// to other threads.
DeepTransferContext currentDeepTransferContext() {
  DeepTransferContext c;
  c.core = isCoreProfile();
  c.textureFloat = isExtensionSupported("GL_ARB_texture_float");
  c.halfFloatPixel = isExtensionSupported("GL_ARB_half_float_pixel");
  c.textureRg = isExtensionSupported("GL_ARB_texture_rg");
  c.packedFloat = isExtensionSupported("GL_EXT_packed_float");
  c.sharedExponent = isExtensionSupported("GL_EXT_texture_shared_exponent");
  return c;
}

bool deepTransferOf(const TextureImage& image, PixelTransfer& t) {
  return deepTransferOf(image, t, currentDeepTransferContext());
}

bool deepTransferOf(const TextureImage& image, PixelTransfer& t, const DeepTransferContext& context) {
  // Tested first, since a packed pixel is one word and the table by sample type does not describe
  // it.
  if (pixel::isPacked(image.getFormat()))
    return packedTransfer(image.getFormat(), t, context);
  const SampleType type = image.getSampleType();
  // Any type other than u16 and f16 lands on the f32 row, so images must pass isDeepImage before
  // coming here.
  const Sized& sized = sizedFormats[type == SampleType::u16 ? 0 : type == SampleType::f16 ? 1 : 2];
  t.type = type == SampleType::u16 ? GL_UNSIGNED_SHORT : type == SampleType::f16 ? GL_HALF_FLOAT : GL_FLOAT;
  const int components = image.getNumComponents();
  const bool core = context.core;
  switch (components) {
    case 1:
    case 2:
      // Red-green data keeps its channels and gets no swizzle. That branch and those for 3 and 4
      // components leave t.swizzle untouched, so pass in a fresh PixelTransfer.
      if (image.isRedGreen()) {
        t.internalFormat = components == 1 ? sized.red : sized.redGreen;
        t.format = components == 1 ? GL_RED : GL_RG;
      } else if (components == 1 && image.getFormat() == pixel::alpha) {
        t.internalFormat = core ? sized.red : sized.alpha;
        t.format = core ? GL_RED : GL_ALPHA;
        t.swizzle = core ? alphaSwizzle : nullptr;
      } else {
        // One grey u16 component becomes GL_R16 with GL_RED and greySwizzle in a core profile, but
        // GL_LUMINANCE16 with GL_LUMINANCE and no swizzle elsewhere.
        t.internalFormat = components == 1 ? (core ? sized.red : sized.luminance)
                                           : (core ? sized.redGreen : sized.luminanceAlpha);
        t.format = components == 1 ? (core ? GL_RED : GL_LUMINANCE) : (core ? GL_RG : GL_LUMINANCE_ALPHA);
        t.swizzle = !core ? nullptr : components == 1 ? greySwizzle : greyAlphaSwizzle;
      }
      break;
    case 3:
      t.internalFormat = sized.rgb;
      t.format = GL_RGB;
      break;
    case 4:
      t.internalFormat = sized.rgba;
      t.format = GL_RGBA;
      break;
    default:
      return setError(Error::unsupported, "an image of %d components, which GL takes in no pixel format", components);
  }
  // Half floats need two extensions, one for the stored format and one for the transfer type; f32
  // needs only the first.
  if (type != SampleType::u16) {
    if (!contextHas(context, context.textureFloat, "GL_ARB_texture_float", "float"))
      return false;
    if (type == SampleType::f16 && !contextHas(context, context.halfFloatPixel, "GL_ARB_half_float_pixel", "half-float"))
      return false;
  }
  // Only red-green data asks for this: grey and alpha use red formats just in a core profile,
  // where contextHas accepts everything.
  if (image.isRedGreen() && components <= 2 &&
      !contextHas(context, context.textureRg, "GL_ARB_texture_rg", "red and red-green"))
    return false;
  return true;
}

}  // namespace cellgl

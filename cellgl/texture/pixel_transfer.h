#pragma once
// How uncompressed images of samples wider than a byte (u16, f16, f32) and of the packed formats
// go to GL: the sized internal format, the transfer format and type, and the swizzle a core
// profile samples grey through. Not installed.

#include "cellgl/gl/gl_api.h"
#include "cellgl/image/texture_image.h"

namespace cellgl {

struct PixelTransfer {
  GLint internalFormat = 0;
  GLenum format = 0;
  GLenum type = 0;
  const GLint* swizzle = nullptr;  // four components: grey and alpha in a core profile, else null
};

// True for an uncompressed image of u16, f16 or f32 samples or of a packed format.
bool isDeepImage(const TextureImage& image);

// The transfer of such an image in the current context. u16 goes to the 16 formats with
// GL_UNSIGNED_SHORT, f16 to the 16F ones with GL_HALF_FLOAT, f32 to the 32F ones with GL_FLOAT,
// the packed formats to GL_RGB10_A2, GL_R11F_G11F_B10F and GL_RGB9_E5. One and two components:
// red and red-green data (isRedGreen) as GL_R* and GL_RG*, sampled (r, 0, 0, 1) and (r, g, 0, 1);
// grey (luminance, luminance-alpha) and alpha as the 8-bit rule has them, the compatibility
// profile's luminance and alpha formats or a core profile's red formats with the swizzle.
// False, with the reason naming the extension, when a compatibility context lacks it
// (GL_ARB_texture_float, GL_ARB_half_float_pixel, GL_ARB_texture_rg, GL_EXT_packed_float,
// GL_EXT_texture_shared_exponent), or for a component count GL has no format for.
bool deepTransferOf(const TextureImage& image, PixelTransfer& transfer);

// What the transfer depends on in a context, asked once on its thread, so that the choice can be
// made on any thread.
struct DeepTransferContext {
  bool core = false;
  bool textureFloat = false, halfFloatPixel = false, textureRg = false, packedFloat = false,
       sharedExponent = false;
};
DeepTransferContext currentDeepTransferContext();
bool deepTransferOf(const TextureImage& image, PixelTransfer& transfer, const DeepTransferContext& context);

}  // namespace cellgl

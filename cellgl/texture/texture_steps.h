#pragma once
// The steps createTexture and TextureLoader share (not installed): a plan made from a decoded
// image without GL, on any thread; then, on the GL thread, the storage, the rows of each plane
// in bands of any size, and the sampler state.

#include <cstdint>
#include <memory>
#include <vector>

#include "cellgl/gl/gl_api.h"
#include "cellgl/texture/pixel_transfer.h"
#include "cellgl/texture/texture_utils.h"

namespace cellgl {

// What the current context offers a texture; asked on the GL thread, then read on any.
struct UploadContext {
  bool core = false;
  bool storage = false;            // immutable texture storage (GL 4.2, GL_ARB_texture_storage)
  bool srgbR8 = false;             // GL_EXT_texture_sRGB_R8
  bool driverMipmaps = false;      // glGenerateMipmap or its framebuffer-object form
  bool textureArrays = false;      // GL 3.0 or GL_EXT_texture_array
  bool cubeMapArrays = false;      // GL 4.0 or GL_ARB_texture_cube_map_array
  bool pixelBuffers = false;       // GL 2.1 or GL_ARB_pixel_buffer_object
  bool persistentBuffers = false;  // GL 4.4 or GL_ARB_buffer_storage
  DeepTransferContext deep;        // what 16-bit, float and packed samples need
};
UploadContext currentUploadContext();

// How the samples of an image go to GL.
struct TexelFormat {
  GLint internalFormat = 0;
  GLenum format = 0;  // transfer format and type of uncompressed samples
  GLenum type = GL_UNSIGNED_BYTE;
  const GLint* swizzle = nullptr;  // null: samples as stored
  bool srgb = false;
  int expandTo = 0;           // components the image becomes first (grey sRGB without a grey sRGB format)
  bool driverFilters = true;  // glGenerateMipmap averages it as GL requires
};

// One 2D plane of the texture: a slice of a face of a layer of a level. Its rows are pixel rows,
// or block rows (the format's block height in pixel rows) of a compressed image; offset places it in the plan's packed
// order, every plane after the one before.
struct TexturePlane {
  int level = 0, layer = 0, face = 0, slice = 0;
  int width = 0, height = 0;  // pixels
  int rows = 0;
  int64_t rowBytes = 0;
  int64_t offset = 0;
  const unsigned char* data = nullptr;  // in the plan's images
};

// A decoded image made ready for a texture: its target, formats and every level that is sent.
struct TexturePlan {
  std::unique_ptr<TextureImage> image;  // the file's levels, expanded where the format needs it
  std::unique_ptr<TextureImage> chain;  // levels 1 and up built with generateBox, or null
  GLenum target = 0;
  TexelFormat format;
  bool compressed = false;
  int rowPixels = 1;  // pixel rows in a row of a plane: the block height of a compressed format
  int width = 0, height = 0, depth = 1, layers = 1, faces = 1;
  int levels = 0;            // levels of the texture
  int fullLevels = 0;        // levels down to 1 x 1
  bool driverChain = false;  // the driver builds levels 1 and up once level 0 is in
  Origin origin = Origin::bottomLeft;
  std::vector<TexturePlane> planes;  // what is sent, in order
  int64_t bytes = 0;                 // of every plane

  // Frees the images; the planes keep their shape and offsets, their data pointers go.
  void dropImages();
};

// The plan for decoded (taken); false with the reason set (the caller names the file).
// libraryChains: chains Mipmaps::generate would leave to the driver are built with generateBox,
// as Mipmaps::generateBox builds them. Makes no GL call.
bool planTexture(TexturePlan& plan, std::unique_ptr<TextureImage> decoded, const LoadOptions& options,
                 const UploadContext& context, bool libraryChains);

// A new texture bound to the plan's target with storage for every level (immutable where the
// context has it), texels undefined; 0 with the reason set. Runs under the caller's unpack state
// with no pixel-unpack buffer bound.
GLuint allocateTexture(const TexturePlan& plan, const UploadContext& context);

// Sends rows [firstRow, firstRow + rows) of plane to the texture bound to the plan's target from
// pixels (client memory, or an offset in the bound pixel-unpack buffer), tightly packed.
void sendRows(const TexturePlan& plan, const TexturePlane& plane, int firstRow, int rows, const void* pixels);

// Builds the driver's chain where the plan says, sets the sampler state, and checks GL: the
// texture (bound) when all went well, else 0 with the texture deleted and the reason set. Fills
// info then.
GLuint completeTexture(GLuint texture, const TexturePlan& plan, const LoadOptions& options, TextureInfo* info);

}  // namespace cellgl

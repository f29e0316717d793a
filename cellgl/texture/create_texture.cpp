// createTexture: a decoded image's shape picks the target, its sample type, component count and
// colour space the GL format (one table for bytes, pixel_transfer.h for wider and packed
// samples), the options the levels and who builds them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/gl/gl_state.h"
#include "cellgl/image/compressed_format.h"
#include "cellgl/image/image_conversions.h"
#include "cellgl/image/box_mipmaps.h"
#include "cellgl/texture/level_upload.h"
#include "cellgl/texture/pixel_transfer.h"
#include "cellgl/texture/texture_objects.h"
#include "cellgl/texture/texture_steps.h"

namespace cellgl {

namespace {

// The swizzles name the source of red, green, blue and alpha in that order. TexelFormat keeps just
// a pointer to one of them, so they must outlive every plan; at namespace scope they do.
const GLint greySwizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
const GLint greyAlphaSwizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
const GLint alphaSwizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};

using Samples = SampleMeaning;

// Compares the format's sRGB and linear forms: when the two are the same, there is no sRGB form to
// use, and f.srgb stays false although sRGB was asked for. The transfer format and type are left
// alone, since compressed uploads pass the internal format and a byte count instead.
TexelFormat blockFormat(int format, bool srgb) {
  TexelFormat f;
  f.internalFormat = srgbForm(format, srgb);
  f.srgb = srgb && srgbForm(format, false) != f.internalFormat;
  return f;
}

// 8-bit sized formats and GL's transfer formats by component count.
const GLint sizedFormats[4] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
// Both tables are indexed by component count minus one, so the count must be 1 to 4.
const GLenum transferFormats[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};

// The format of 8-bit samples.
TexelFormat pixelFormat(const TextureImage& image, bool srgb, const UploadContext& context) {
  // Starts from the plain red, RG, RGB or RGBA format with a swizzle, which suits a core context,
  // then overrides it for compatibility contexts and for sRGB. A later branch that picks a format
  // with its own grey or alpha meaning must also drop the swizzle.
  TexelFormat f;
  int c = image.getNumComponents();
  Samples samples = sampleMeaning(image);
  f.internalFormat = sizedFormats[c - 1];
  f.format = transferFormats[c - 1];
  if (samples == Samples::alpha)
    f.swizzle = alphaSwizzle;
  else if (samples == Samples::grey)
    f.swizzle = c == 1 ? greySwizzle : greyAlphaSwizzle;
  // Core profiles have no alpha or luminance formats, so there one- and two-component images
  // remain red or RG textures read through the swizzle.
  bool compatibility = !context.core;
  if (samples == Samples::colour) {
    if (srgb)
      f.internalFormat = c == 3 ? GL_SRGB8 : GL_SRGB8_ALPHA8;
    f.srgb = srgb;
  } else if (samples == Samples::alpha && compatibility) {
    // Assigning a whole new TexelFormat also discards the alpha swizzle set above; GL_ALPHA
    // already samples as zero colour plus alpha. Alpha holds no colour, so a request for sRGB
    // changes nothing here.
    f = TexelFormat{GL_ALPHA8, GL_ALPHA};
  } else if (samples == Samples::grey && compatibility) {
    // Luminance formats spread the grey value over red, green and blue themselves, so the
    // red-based swizzle has to go.
    f.format = c == 1 ? GL_LUMINANCE : GL_LUMINANCE_ALPHA;
    f.swizzle = nullptr;
    f.internalFormat = c == 1 ? (srgb ? GL_SLUMINANCE8 : GL_LUMINANCE8) : (srgb ? GL_SLUMINANCE8_ALPHA8 : GL_LUMINANCE8_ALPHA8);
    f.srgb = srgb;
    // With this false, planTexture has the library build the levels of an sRGB texture even for
    // Mipmaps::generate, instead of leaving them to the driver.
    f.driverFilters = !srgb;
  } else if (samples == Samples::grey && srgb) {
    // GL_SRG8_EXT would decode alpha too: grey with alpha, like grey without GL_SR8_EXT, is
    // expanded to colour.
    if (c == 1 && context.srgbR8) {
      // Still one red channel, so the transfer format GL_RED and greySwizzle set above stay in
      // force.
      f.internalFormat = GL_SR8_EXT;
      f.driverFilters = false;
    } else {
      // Grey (1) becomes RGB (3) and grey with alpha (2) becomes RGBA (4). The pixels are not
      // touched here: planTexture must convert them before it plans any plane, because format and
      // internalFormat already describe the expanded image.
      f.expandTo = c + 2;
      f.internalFormat = c == 1 ? GL_SRGB8 : GL_SRGB8_ALPHA8;
      f.format = c == 1 ? GL_RGB : GL_RGBA;
      f.swizzle = nullptr;
    }
    f.srgb = true;
  }
  return f;
}

// GL builds no levels of the formats that are neither renderable nor decoded by Mesa for it:
// ETC2, EAC and ASTC textures keep the levels their files hold.
bool isMobileBlockFormat(int format) {
  // The range tests include both ends and rely on the numeric order of the pixel constants; a
  // format added inside a range is covered without a change here.
  return (format >= pixel::eacR11 && format <= pixel::etc2SrgbAlpha) ||
         (format >= pixel::astcFirst && format <= pixel::astcLast) ||
         (format >= pixel::srgbAstcFirst && format <= pixel::srgbAstcLast);
}

// The texture target of an image's shape; 0, the reason set, for shapes not made here or that
// the context lacks.
GLenum targetOf(const TextureImage& image, const UploadContext& context) {
  // The order of the tests matters: a single cube is taken first, so the next test for six faces
  // sees cube arrays, and the test for several layers after it sees no cubes.
  int layers = image.getLayers(), faces = image.getFaces(), depth = image.getDepth();
  if (depth > 1 && layers == 1 && faces == 1)
    return GL_TEXTURE_3D;
  if (depth == 1 && faces == 6 && layers == 1)
    return GL_TEXTURE_CUBE_MAP;
  if (depth == 1 && faces == 6) {
    if (context.cubeMapArrays)
      return GL_TEXTURE_CUBE_MAP_ARRAY;
    setError(Error::unsupported, "cube-map arrays need GL_ARB_texture_cube_map_array or GL 4.0, which the driver lacks");
    return 0;
  }
  if (depth == 1 && layers > 1) {
    if (context.textureArrays)
      return GL_TEXTURE_2D_ARRAY;
    setError(Error::unsupported, "texture arrays need GL_EXT_texture_array or GL 3.0, which the driver lacks");
    return 0;
  }
  if (depth == 1)
    return GL_TEXTURE_2D;
  // Reached by volumes that also have layers or faces, for example 4 slices in 2 layers.
  setError(Error::unsupported, "no texture target for %d layers of %d faces and %d slices", layers, faces, depth);
  return 0;
}

// glGenerateMipmap, or its framebuffer-object extension form, where the context has one.
PFNGLGENERATEMIPMAPPROC generateMipmapCall() {
  // A function pointer that is not null does not prove support, as some loaders return one for any
  // name, so the version or extension is checked too. Versions are written as major times ten plus
  // minor: 30 is GL 3.0.
  if (glGenerateMipmap != nullptr &&
      (isCoreProfile() || getGlVersion() >= 30 || isExtensionSupported("GL_ARB_framebuffer_object")))
    return glGenerateMipmap;
  if (glGenerateMipmapEXT != nullptr && isExtensionSupported("GL_EXT_framebuffer_object"))
    return glGenerateMipmapEXT;
  return nullptr;
}

// Sets parameters on whatever texture is bound to target, so the caller must have bound the right
// one. The minifying filter depends on whether there is more than one level: a mipmap filter on a
// texture without its levels would leave it incomplete.
void setSampling(GLenum target, int levels, const TexelFormat& format, float maxAnisotropy) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter(levels > 1));
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (format.swizzle != nullptr)
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
  bool cube = target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_CUBE_MAP_ARRAY;
  // Seamless filtering is enabled for the context, not for this texture, so it stays on for other
  // cube maps drawn later.
  if (cube && (getGlVersion() >= 32 || isExtensionSupported("GL_ARB_seamless_cube_map")))
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  if (maxAnisotropy > 1 && (getGlVersion() >= 46 || isExtensionSupported("GL_EXT_texture_filter_anisotropic") ||
                            isExtensionSupported("GL_ARB_texture_filter_anisotropic"))) {
    // The request is capped at the driver's maximum: asking for 16 where the driver offers 8 sets
    // 8. The starting value of 1 means no anisotropy, should the query leave it unwritten.
    GLfloat most = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY, std::min(maxAnisotropy, most));
  }
}


// The storage depth of level of a layered target: slices of a 3D texture, layer-faces of an array.
int layeredDepth(const TexturePlan& plan, int level) {
  // A 3D texture of depth 5 has 5, 2 and 1 slices at levels 0 to 2, while a cube array of 2 layers
  // keeps 2 * 6 = 12 layer-faces at each level.
  return plan.target == GL_TEXTURE_3D ? std::max(1, plan.depth >> level) : plan.layers * plan.faces;
}

// The target a plane of a 2D-like texture goes to: its face's of a cube map.
GLenum planeTarget(const TexturePlan& plan, const TexturePlane& plane) {
  // GL numbers the six face targets consecutively from positive X, so face must be 0 to 5 in GL's
  // order: +X, -X, +Y, -Y, +Z, -Z.
  return plan.target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + plane.face) : plan.target;
}

// The planes of levels levels, from image's levels and chain's (chain's level 0 is level
// image.getLevels() of the texture).
void listPlanes(TexturePlan& plan, int levels) {
  // Running byte offset of each plane, as if the planes lay end to end in one buffer in the order
  // of these loops; its final value becomes plan.bytes.
  int64_t offset = 0;
  for (int level = 0; level < levels; ++level) {
    // With an image of one level, texture level 3 is read from chain level 3 - 1 = 2.
    bool fromImage = level < plan.image->getLevels();
    const TextureImage& source = fromImage ? *plan.image : *plan.chain;
    int at = fromImage ? level : level - plan.image->getLevels();
    int w = source.levelWidth(at), h = source.levelHeight(at), d = source.levelDepth(at);
    // A row is one line of pixels, or one line of blocks when compressed. Rounding up keeps the
    // partly filled last blocks: 10 pixels in blocks of 4 make 3 rows.
    int rows = (h + plan.rowPixels - 1) / plan.rowPixels;
    // A surface holds every slice of one layer and face at this level, so dividing by the depth
    // gives the bytes of one slice.
    int64_t planeBytes = source.surfaceBytes(at) / d;
    for (int layer = 0; layer < plan.layers; ++layer) {
      for (int face = 0; face < plan.faces; ++face) {
        for (int slice = 0; slice < d; ++slice) {
          TexturePlane plane;
          plane.level = level;
          plane.layer = layer;
          plane.face = face;
          plane.slice = slice;
          plane.width = w;
          plane.height = h;
          plane.rows = rows;
          plane.rowBytes = planeBytes / rows;
          plane.offset = offset;
          // Borrowed from the image or the chain that the plan owns: valid until dropImages or the
          // end of the plan.
          plane.data = source.surface(at, layer, face) + slice * planeBytes;
          offset += planeBytes;
          plan.planes.push_back(plane);
        }
      }
    }
  }
  plan.bytes = offset;
}

}  // namespace

// Frees the pixels but keeps sizes, rows and offsets, so the planes can still be sent with
// sendRows from another copy laid out by those offsets. The pointers are cleared because they
// would otherwise dangle.
void TexturePlan::dropImages() {
  image.reset();
  chain.reset();
  for (TexturePlane& plane : planes)
    plane.data = nullptr;
}

// Describes the context current on the calling thread, so the result holds just for that context.
// createFrom runs initExtensions before this is reached.
UploadContext currentUploadContext() {
  UploadContext context;
  int version = getGlVersion();
  context.core = isCoreProfile();
  context.storage =
      glTexStorage2D != nullptr && (version >= 42 || isExtensionSupported("GL_ARB_texture_storage"));
  context.srgbR8 = isExtensionSupported("GL_EXT_texture_sRGB_R8");
  context.driverMipmaps = generateMipmapCall() != nullptr;
  context.textureArrays = version >= 30 || isExtensionSupported("GL_EXT_texture_array");
  context.cubeMapArrays = version >= 40 || isExtensionSupported("GL_ARB_texture_cube_map_array");
  context.deep = currentDeepTransferContext();
  context.pixelBuffers = (version >= 21 && glBindBuffer != nullptr && glBufferData != nullptr) ||
                         (isExtensionSupported("GL_ARB_pixel_buffer_object") && glBindBufferARB != nullptr);
  // Persistent mapping builds on pixel buffers and needs both glBufferStorage and
  // glMapBufferRange, so it is false whenever pixelBuffers is.
  context.persistentBuffers = context.pixelBuffers && glBufferStorage != nullptr && glMapBufferRange != nullptr &&
                              (version >= 44 || isExtensionSupported("GL_ARB_buffer_storage"));
  return context;
}

// Takes over the decoded image and turns it into a plan: target, format, levels and a list of
// planes. Driver abilities are passed in with context. With libraryChains set, Mipmaps::generate
// builds its levels in the library where it can. On false the plan is not complete and must not be
// used.
bool planTexture(TexturePlan& plan, std::unique_ptr<TextureImage> decoded, const LoadOptions& options,
                 const UploadContext& context, bool libraryChains) {
  GLenum target = targetOf(*decoded, context);
  if (target == 0)
    return false;
  bool srgb = options.colorSpace == ColorSpace::srgb ||
              (options.colorSpace == ColorSpace::fromFile && decoded->isSrgb());
  // 16-bit, float and packed samples have no sRGB forms: they stay linear.
  TexelFormat format;
  if (isDeepImage(*decoded)) {
    PixelTransfer transfer;
    if (!deepTransferOf(*decoded, transfer, context.deep))
      return false;
    format.internalFormat = transfer.internalFormat;
    format.format = transfer.format;
    format.type = transfer.type;
    format.swizzle = transfer.swizzle;
  } else {
    format = decoded->isCompressed() ? blockFormat(decoded->getFormat(), srgb) : pixelFormat(*decoded, srgb, context);
  }
  // The expansion replaces the decoded image, so it must come before the reference to it is taken
  // below and before any level is built from it.
  if (format.expandTo != 0) {
    TextureImage* expanded = convertComponents(*decoded, format.expandTo);
    if (expanded == nullptr)
      return false;
    decoded.reset(expanded);
  }
  // Refers to the image itself, not to the pointer, so it stays valid when ownership moves into
  // plan.image.
  const TextureImage& image = *decoded;
  // This test also lets the lookup of blockHeight further down go without a null check.
  if (image.isCompressed() && findCompressedFormat(format.internalFormat) == nullptr)
    return setError(Error::unsupported, "no GL format for the compressed format 0x%X", unsigned(image.getFormat()));

  // Levels: the file's chain where it has one and the options take it; else built, or level 0.
  int w = image.getWidth(), h = image.getHeight(), d = image.getDepth();
  int full = fullChainLevels(std::max(w, h), target == GL_TEXTURE_3D ? d : 1);
  // At least one level, and no more than the size allows: surplus levels in a file are ignored, as
  // GL refuses storage with more levels than a full chain.
  int fileLevels = std::min(std::max(image.getLevels(), 1), full);
  bool building = false, byDriver = false;
  // A file that brings several levels keeps them even when generation is asked for; building below
  // starts just from a single level.
  int levels = options.mipmaps == Mipmaps::none ? 1 : fileLevels;
  if ((options.mipmaps == Mipmaps::generate || options.mipmaps == Mipmaps::generateBox) && fileLevels == 1 && full > 1) {
    // The library builds what it can average itself; the driver what it cannot (blocks).
    // generateBox averages no slices: the driver builds the levels of a 3D texture, and of the
    // packed formats.
    bool driver = image.isCompressed() || target == GL_TEXTURE_3D || pixel::isPacked(image.getFormat()) ||
                  (options.mipmaps == Mipmaps::generate && format.driverFilters && !libraryChains);
    // When only the driver could build the levels and it cannot, the texture is still made, with
    // level 0 alone, rather than refused.
    if ((!driver || context.driverMipmaps) && !(image.isCompressed() && isMobileBlockFormat(image.getFormat()))) {
      building = true;
      byDriver = driver;
      levels = full;
    }
  }
  if (building && !byDriver) {
    plan.chain.reset(generateBox(image, format.srgb));
    if (plan.chain == nullptr)
      return false;
  }
  plan.target = target;
  plan.format = format;
  plan.compressed = image.isCompressed();
  // Unit of all row counts in the plan: one pixel line, or the block height for compressed
  // formats.
  plan.rowPixels = plan.compressed ? findCompressedFormat(format.internalFormat)->blockHeight : 1;
  plan.width = w;
  plan.height = h;
  plan.depth = image.getDepth();
  plan.layers = image.getLayers();
  plan.faces = image.getFaces();
  plan.levels = levels;
  plan.fullLevels = full;
  plan.driverChain = building && byDriver;
  plan.origin = image.getOrigin();
  plan.image = std::move(decoded);
  // For a driver-built chain plan.levels counts the full chain, so that storage is made for it,
  // but just level 0 has pixels to send.
  listPlanes(plan, plan.driverChain ? 1 : levels);
  return true;
}

// Reserves the levels without filling them. A compressed format the driver lacks returns 0 before
// a texture name is made.
GLuint allocateTexture(const TexturePlan& plan, const UploadContext& context) {
  const CompressedFormat* block = plan.compressed ? findCompressedFormat(plan.format.internalFormat) : nullptr;
  if (block != nullptr && !driverHas(*block))
    return 0;
  GLenum target = plan.target;
  bool clamp = target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_CUBE_MAP_ARRAY;
  GLuint texture = beginTexture(target, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  GLenum internalFormat = GLenum(plan.format.internalFormat);
  bool layered = isLayered(target);
  // Immutable storage takes all levels in one call, and for a cube map all six faces too, so no
  // loop is needed. It includes the levels a driver chain fills later, which could not be added
  // afterwards.
  if (context.storage) {
    if (layered)
      glTexStorage3D(target, plan.levels, internalFormat, plan.width, plan.height, layeredDepth(plan, 0));
    else
      glTexStorage2D(target, plan.levels, internalFormat, plan.width, plan.height);
    return texture;
  }
  auto compressedImage2D = pickCall(context.core, glCompressedTexImage2DARB, glCompressedTexImage2D);
  auto compressedImage3D = pickCall(context.core, glCompressedTexImage3DARB, glCompressedTexImage3D);
  // Without immutable storage, glGenerateMipmap defines the missing levels itself, so level 0 is
  // enough for a driver chain.
  for (int level = 0; level < (plan.driverChain ? 1 : plan.levels); ++level) {
    // Sides halve separately and stop at 1: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
    int w = std::max(1, plan.width >> level), h = std::max(1, plan.height >> level);
    int d = layered ? layeredDepth(plan, level) : 1;
    // GL rejects a compressed image whose byte count does not match its size exactly, even when no
    // data is given.
    GLsizei bytes = block != nullptr ? GLsizei(levelBytes(*block, w, h) * d) : 0;
    // The null pointers below mean "no data" only while no pixel unpack buffer is bound; with one
    // bound, GL would read from its offset 0.
    for (int face = 0; face < (target == GL_TEXTURE_CUBE_MAP ? 6 : 1); ++face) {
      GLenum to = target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
      if (layered && block != nullptr)
        compressedImage3D(target, level, internalFormat, w, h, d, 0, bytes, nullptr);
      else if (layered)
        glTexImage3D(target, level, GLint(internalFormat), w, h, d, 0, plan.format.format, plan.format.type, nullptr);
      else if (block != nullptr)
        compressedImage2D(to, level, internalFormat, w, h, 0, bytes, nullptr);
      else
        glTexImage2D(to, level, GLint(internalFormat), w, h, 0, plan.format.format, plan.format.type, nullptr);
    }
  }
  return texture;
}

// Sends a strip of one plane to the texture bound to plan.target. Rows count as in the plan, so a
// plane may go in several calls. The unpack state is the caller's duty: under GL's default
// alignment of 4, a tightly packed 9-byte row would be read as 12 bytes.
void sendRows(const TexturePlan& plan, const TexturePlane& plane, int firstRow, int rows, const void* pixels) {
  int y = firstRow * plan.rowPixels;
  // Clips the last strip to the level: with height 10 and blocks of 4, row 2 starts at y = 8 and
  // covers 2 pixels. GL accepts a partial block only at the edge of the level.
  int h = std::min(rows * plan.rowPixels, plane.height - y);
  GLenum internalFormat = GLenum(plan.format.internalFormat);
  GLsizei bytes = GLsizei(rows * plane.rowBytes);
  bool core = isCoreProfile();
  if (isLayered(plan.target)) {
    // Cube arrays count layer-faces along z: layer 1, face 2 is 1 * 6 + 2 = 8.
    int z = plan.target == GL_TEXTURE_3D ? plane.slice : plane.layer * plan.faces + plane.face;
    if (plan.compressed)
      pickCall(core, glCompressedTexSubImage3DARB, glCompressedTexSubImage3D)(
          plan.target, plane.level, 0, y, z, plane.width, h, 1, internalFormat, bytes, pixels);
    else
      glTexSubImage3D(plan.target, plane.level, 0, y, z, plane.width, h, 1, plan.format.format, plan.format.type,
                      pixels);
  } else if (plan.compressed) {
    pickCall(core, glCompressedTexSubImage2DARB, glCompressedTexSubImage2D)(
        planeTarget(plan, plane), plane.level, 0, y, plane.width, h, internalFormat, bytes, pixels);
  } else {
    glTexSubImage2D(planeTarget(plan, plane), plane.level, 0, y, plane.width, h, plan.format.format,
                    plan.format.type, pixels);
  }
}

// Call this once every plane is sent, since the driver builds its levels from level 0 as it then
// stands. It binds the texture again, so other textures may have been bound in between. On failure
// it returns 0 and leaves info untouched.
GLuint completeTexture(GLuint texture, const TexturePlan& plan, const LoadOptions& options, TextureInfo* info) {
  GLenum target = plan.target;
  glBindTexture(target, texture);
  if (plan.driverChain)
    generateMipmapCall()(target);
  // A chain that stops short of 1 x 1 is complete only when sampling stops at its last level.
  if (plan.levels > 1 && plan.levels < plan.fullLevels)
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, plan.levels - 1);
  setSampling(target, plan.levels, plan.format, options.maxAnisotropy);
  if (finishTexture(texture, "the upload") == 0)
    return 0;
  if (info != nullptr) {
    info->target = target;
    info->internalFormat = GLenum(plan.format.internalFormat);
    info->width = plan.width;
    info->height = plan.height;
    info->depth = plan.depth;
    info->layers = plan.layers;
    info->levels = plan.levels;
    info->origin = plan.origin;
    // Tells whether the chosen format decodes sRGB, which can be false although the options asked
    // for it.
    info->srgb = plan.format.srgb;
  }
  return texture;
}

namespace {

// A texture of the decoded image, every plane sent whole; 0 with the reason set (the caller
// names the file).
GLuint textureOf(std::unique_ptr<TextureImage> decoded, const LoadOptions& options, TextureInfo* info) {
  UploadContext context = currentUploadContext();
  TexturePlan plan;
  if (!planTexture(plan, std::move(decoded), options, context, false))
    return 0;
  GLuint texture = 0;
  {
    // Lives just for this block, which covers allocation and upload, and ends on the early return
    // as well.
    UnpackState unpack(1);
    texture = allocateTexture(plan, context);
    if (texture == 0)
      return 0;
    for (const TexturePlane& plane : plan.planes)
      sendRows(plan, plane, 0, plane.rows, plane.data);
  }
  return completeTexture(texture, plan, options, info);
}

// The common steps of both entry points: a current context, the decode, the texture.
template <typename Decode>
GLuint createFrom(const char* name, const LoadOptions& options, TextureInfo* info, Decode decode) {
  // The context is checked and the extensions are set up before the decode, so without a context
  // no file is read.
  if (getGlVersion() == 0) {
    setError(Error::gl, "createTexture: no GL context is current");
    return 0;
  }
  initExtensions();
  std::unique_ptr<TextureImage> image(decode());
  if (image == nullptr)
    return 0;
  GLuint texture = textureOf(std::move(image), options, info);
  // Puts name in front of the reason for failures in making the texture; a failed decode returned
  // earlier with its reason as it was.
  if (texture == 0)
    prefixError(name);
  return texture;
}

// What tells the layers of an array apart, for the reason.
const char* firstDifference(const TextureImage& a, const TextureImage& b) {
  // Shape is tested on b alone: each layer passes through here as b once, the first one included.
  if (b.getLayers() != 1 || b.getFaces() != 1 || b.getDepth() != 1)
    return "is no single 2D image";
  if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
    return "differs in size";
  if (a.getNumComponents() != b.getNumComponents())
    return "differs in component count";
  if (a.getSampleType() != b.getSampleType())
    return "differs in sample type";
  if (a.getFormat() != b.getFormat() || a.isCompressed() != b.isCompressed() || a.isSrgb() != b.isSrgb())
    return "differs in format";
  return nullptr;
}

// One image of every layer's levels (those all layers hold), the first layer's flags.
TextureImage* stackLayers(const std::vector<std::unique_ptr<TextureImage>>& layers) {
  const TextureImage& first = *layers.front();
  // The stack has as many levels as its shortest layer: chains of 9, 9 and 7 levels give 7.
  int levels = first.getLevels(), count = int(layers.size());
  for (const auto& layer : layers)
    levels = std::min(levels, layer->getLevels());
  std::unique_ptr<TextureImage> stack;
  if (first.isCompressed()) {
    int64_t bytes = 0;
    for (int level = 0; level < levels; ++level)
      bytes += first.surfaceBytes(level) * count;
    // The sum is kept in 64 bits and checked before it is narrowed to int for the constructor.
    if (bytes > imageByteCeiling) {
      setError(Error::overLimit, "%d layers beyond the bytes a texture image may take", count);
      return nullptr;
    }
    stack.reset(new CompressedTextureImage(first.getWidth(), first.getHeight(), first.getNumComponents(),
                                           first.getFormat(), levels, int(bytes), count));
  } else {
    stack.reset(new TextureImage(first.getWidth(), first.getHeight(), first.getNumComponents(),
                                 first.getSampleType(), levels, count));
    stack->setFormat(first.getFormat());
  }
  // The constructors report a failed allocation through null data, so it must be checked before
  // the copying below.
  if (stack->getData() == nullptr) {
    setError(Error::outOfMemory, "no memory for %d layers of %d x %d", count, first.getWidth(), first.getHeight());
    return nullptr;
  }
  stack->setOrigin(first.getOrigin());
  stack->setSrgb(first.isSrgb());
  stack->setRedGreen(first.isRedGreen());
  // The size of the first layer's surface serves for all of them, which holds because
  // firstDifference has matched size, components, sample type and format.
  for (int level = 0; level < levels; ++level) {
    for (int layer = 0; layer < count; ++layer)
      std::memcpy(stack->surface(level, layer), layers[size_t(layer)]->surface(level),
                  size_t(first.surfaceBytes(level)));
  }
  return stack.release();
}

}  // namespace

GLuint createTextureArray(const char* const fileNames[], int count, const LoadOptions& options, TextureInfo* info) {
  if (fileNames == nullptr || count < 1) {
    setError(Error::invalidArgument, "createTextureArray: no files given");
    return 0;
  }
  // The lambda captures by reference, which works because createFrom calls it before returning.
  // Any failure frees the layers decoded so far.
  return createFrom("createTextureArray", options, info, [&]() -> TextureImage* {
    std::vector<std::unique_ptr<TextureImage>> layers;
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<TextureImage> layer(decodeImage(fileNames[i], options));
      if (layer == nullptr)
        return nullptr;
      // The first layer is compared with itself, so for it just the test for a single 2D image can
      // fail.
      const char* difference = firstDifference(layers.empty() ? *layer : *layers.front(), *layer);
      if (difference != nullptr) {
        setError(Error::unsupported, "%s %s from %s", escapeName(fileNames[i]).c_str(), difference,
                 escapeName(fileNames[0]).c_str());
        return nullptr;
      }
      layers.push_back(std::move(layer));
    }
    return stackLayers(layers);
  });
}

// A null file name still goes to decodeImage; the substitute serves as the prefix in error
// reasons.
GLuint createTexture(const char* fileName, const LoadOptions& options, TextureInfo* info) {
  return createFrom(fileName != nullptr ? fileName : "createTexture", options, info,
                    [&] { return decodeImage(fileName, options); });
}

GLuint createTexture(const void* data, int length, const LoadOptions& options, TextureInfo* info) {
  return createFrom("in-memory image", options, info, [&] { return decodeImage(data, length, options); });
}

}  // namespace cellgl

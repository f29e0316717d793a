#pragma once
// One-call GL texture objects: 1D, 2D and rectangle textures from an image file, cube maps from
// six files or one cube-map DDS file, and the normalization cube map. Each returns the new
// texture's name, left bound to its target on the active unit, or 0; a texture made before a
// failure is deleted again. mipmap builds every mip level and selects trilinear minification.
// A failure sets the reason (cellgl/error.h): the file's, gl with the GL error an upload left, or
// unsupported when the driver lacks what the image needs. Call these on the thread whose GL
// context is current. They work in a core-profile context too (uploadImage says what images
// become there); the cube-map enable they leave applies to a compatibility context only.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"
#include "cellgl/image/decode.h"
#include "cellgl/image/normal_map.h"
#include "cellgl/image/texture_image.h"
#include "cellgl/math/vector.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

enum class ColorSpace {
  fromFile,  // sRGB when the file declares it, linear otherwise
  srgb,      // colour samples sRGB-encoded wherever the format has an sRGB form
  linear,
};

enum class Mipmaps {
  none,         // level 0 only
  fromFile,     // the file's chain, or level 0 only
  generate,     // the file's chain, else built by the driver (glGenerateMipmap)
  generateBox,  // the file's chain, else built by the library (generateBox, box_mipmaps.h)
};

struct LoadOptions : DecodeOptions {
  ColorSpace colorSpace = ColorSpace::fromFile;
  Mipmaps mipmaps = Mipmaps::generate;
  float maxAnisotropy = 1;  // above 1: the anisotropic filter, clamped to the driver's maximum
};

// What createTexture made.
struct TextureInfo {
  GLenum target = 0;          // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_ARRAY,
                              // GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_3D
  GLenum internalFormat = 0;  // as sent: GL_SRGB8_ALPHA8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, ...
  int width = 0, height = 0;
  int depth = 0;   // slices of a 3D texture, else 1
  int layers = 0;  // elements of an array texture (cubes of a cube-map array), else 1; faces are no layers
  int levels = 0;  // mipmap levels that hold texels
  Origin origin = Origin::bottomLeft;  // where row 0 lies (cube-map faces: at the top)
  bool srgb = false;                   // GL decodes the colour samples from sRGB
};

// A texture from an image file (decodeImage with options), in a core or compatibility context:
// the target the file holds (GL_TEXTURE_2D; GL_TEXTURE_CUBE_MAP for a cube-map DDS or KTX file;
// GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY (GL 4.0 or GL_ARB_texture_cube_map_array) and
// GL_TEXTURE_3D for the arrays, cube-map arrays and volumes of DX10 DDS and KTX files), immutable
// storage where the context has it (GL 4.2 or GL_ARB_texture_storage), filled level by level.
// ASTC needs GL_KHR_texture_compression_astc_ldr, ETC2 and EAC GL_ARB_ES3_compatibility or
// GL 4.3; without them the texture is 0 and the reason names the extension. The levels of a 3D
// texture are built by the driver under either generate option. Colour goes to the sRGB
// formats when the colour space asks (GL_SRGB8, GL_SRGB8_ALPHA8, the sRGB S3TC, BPTC, ETC2 and ASTC forms;
// grey as GL_SLUMINANCE8 and GL_SLUMINANCE8_ALPHA8 in compatibility, GL_SR8_EXT or GL_SRGB8 and
// GL_SRGB8_ALPHA8 in core); formats without one stay linear. Grey samples as (l, l, l, 1), grey
// with alpha as (l, l, l, a) in both profiles. Driver-built levels of the grey sRGB formats are
// built by the library instead, since drivers average those in sRGB space. Linear magnification,
// trilinear minification with levels (linear without), GL_REPEAT for 2D and GL_CLAMP_TO_EDGE
// with seamless filtering (where the context has it) for cube maps. 16-bit, half, float and
// packed images (16-bit PNG, Radiance HDR, OpenEXR, the DDS float formats) go to their sized
// formats as uploadImage sends them (GL_RGBA16, GL_RGBA16F, GL_RGB32F, GL_RGB10_A2, ...), never
// sRGB; generateBox averages their samples as they are, and the driver builds the levels of the
// packed ones. A float format the context lacks gives 0, the reason naming the extension
// (GL_ARB_texture_float in compatibility). The texture is left bound
// to its target on the active unit, the caller's unpack state given back, info filled. 0 on
// failure, with nothing left made and the reason set; info is then untouched.
GLuint createTexture(const char* fileName, const LoadOptions& options = LoadOptions(), TextureInfo* info = nullptr);
// The same from length bytes at data (kept by the caller), the format by content.
GLuint createTexture(const void* data, int length, const LoadOptions& options = LoadOptions(),
                     TextureInfo* info = nullptr);
// A GL_TEXTURE_2D_ARRAY of count files, layer i from fileNames[i], decoded one after another on
// the calling thread, otherwise as createTexture makes a 2D texture. Every file must decode to
// one 2D surface of the same size, component count, sample type and format; the layers keep the
// levels all files hold (the rest generated as the options say). 0 when one differs, the reason
// naming the first file that does, or when one fails to decode (its reason).
GLuint createTextureArray(const char* const fileNames[], int count, const LoadOptions& options = LoadOptions(),
                          TextureInfo* info = nullptr);

// Sends image to the texture bound to target (GL_TEXTURE_1D, or any 2D-like target), building
// every mipmap level when mipmaps is set: with GLU in a compatibility context, with the
// library's box filter (generateBox) in a core one (glGenerateMipmap for 1D images). In a core
// context one component uploads as GL_R8 sampled as (0, 0, 0, r), luminance-alpha as GL_RG8
// sampled as (r, r, r, g), through the texture swizzle. A compressed image sends its stored levels (level 0
// only without mipmaps; with mipmaps and a single level GL generates the chain), never more
// than the chain down to 1 x 1; a chain that stops short of 1 x 1 sets GL_TEXTURE_MAX_LEVEL to
// its last level. Images of u16, f16 and f32 samples and of the packed formats go to their sized
// formats (pixel_transfer: GL_RGBA16 with GL_UNSIGNED_SHORT, GL_RGBA16F with GL_HALF_FLOAT,
// GL_RGB32F with GL_FLOAT, GL_RGB10_A2, GL_R11F_G11F_B10F, GL_RGB9_E5; red and red-green data
// as GL_R* and GL_RG*; grey as the luminance formats in compatibility, swizzled GL_R* and GL_RG*
// in core), with their stored levels or the driver's chain, as compressed images do. The unpack
// state is the caller's again afterwards. False, without a GL call, when there is no data or no
// pixel format, for a compressed image whose format is unknown, whose chain is beyond
// imageByteCeiling, or that the driver lacks the entry point or an extension for, and for a
// float, red-green or packed format a compatibility context lacks (the reason names it).
bool uploadImage(const TextureImage& image, GLenum target, bool mipmaps);

// Loads fileName and uploads it to the texture bound to target; sets the minification filter.
bool uploadTextureFile(GLenum target, bool mipmap, const char* fileName);

GLuint createTexture2D(bool mipmap, const char* fileName);
GLuint createTexture1D(bool mipmap, const char* fileName);
// Never mipmapped; clamped (to the edge in a core profile), linear minification, nearest
// magnification.
GLuint createTextureRect(const char* fileName);
// Faces in the order +X, -X, +Y, -Y, +Z, -Z; leaves GL_TEXTURE_CUBE_MAP enabled.
GLuint createCubeMap(bool mipmap, const char* fileNames[6]);
// The faces of one cube-map DDS file; leaves GL_TEXTURE_CUBE_MAP enabled.
GLuint createCubeMapFromDds(bool mipmap, const char* fileName);
// size x size RGB texels per face, each the unit vector through the texel's centre, encoded as
// trunc(127 v + 128); leaves GL_TEXTURE_CUBE_MAP disabled.
GLuint createNormalizationCubeMap(int size, bool mipmap);

// The unit vector from the cube's centre through the centre of texel (x, y) of face (0..5 for
// +X, -X, +Y, -Y, +Z, -Z) of a size x size face. Another face only normalises v.
void getCubeVector(int face, int size, int x, int y, Vector3& v);

}  // namespace cellgl
CELLGL_PUBLIC_END

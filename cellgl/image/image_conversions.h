#pragma once
// Conversions of decoded images: component counts, premultiplied alpha, 8-bit samples and the
// order of rows. decodeImage applies them as its options ask; they serve images made otherwise
// too. Each failure sets the calling thread's reason (cellgl/error.h).

#include "cellgl/export.h"
#include "cellgl/image/texture_image.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// What the samples of an uncompressed image stand for: grey (luminance, luminance and alpha),
// alpha alone, red (and green) channels of data that is no picture, or colour (3 or 4 components).
enum class SampleMeaning { grey, alpha, red, colour };
SampleMeaning sampleMeaning(const TextureImage& image);

// Bytes of every surface of image (all levels, layers, faces and slices); -1 for one it cannot
// say.
int64_t imageBytes(const TextureImage& image);

// A new image of components (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) with the same shape,
// sample type, origin and sRGB flag, owned by the caller. Grey to colour copies the value, colour
// to grey is BT.601 luma ((19595 R + 38470 G + 7471 B + 32768) >> 16 for integer samples), an
// added alpha is opaque, a dropped one is lost. Alpha-only images become (0, 0, 0, a), red and
// red-green ones (r, 0, 0) and (r, g, 0). Null for a compressed image, a half-float or packed
// one, a count outside 1 to 4, or no memory.
TextureImage* convertComponents(const TextureImage& image, int components);

// Multiplies the colour samples of an image with alpha (grey and alpha, RGBA) by their alpha,
// rounded to the nearest integer for integer samples; others are left alone. False for a
// compressed image or a half-float one.
bool premultiplyAlpha(TextureImage& image);

// A new image of 8-bit samples: 16-bit ones rounded from v x 255 / 65535, float ones clamped to
// 0..1 and rounded from v x 255; the packed formats become RGBA (10:10:10:2) or RGB. Null for a
// compressed image or no memory.
TextureImage* toEightBits(const TextureImage& image);

// True when flipImage can turn image over: uncompressed images, and BC1 to BC5 (with their sRGB
// and signed forms) whose levels are each at most 4 rows tall or a multiple of 4 rows. Cube maps
// keep their faces as they are and are never flipped.
bool canFlip(const TextureImage& image);
// Reverses the order of rows of every surface, as canFlip allows, and switches the origin.
// Blocks of BC1 to BC5 change places by block rows and their rows inside; a level of 1, 2 or 3
// rows flips those rows inside its block. False, leaving image alone, where canFlip is false.
bool flipImage(TextureImage& image);

}  // namespace cellgl
CELLGL_PUBLIC_END

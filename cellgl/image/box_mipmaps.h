#pragma once
// Mipmap chains built on the CPU: each level the 2 x 2 box average of the one above, the same
// bytes on every driver.

#include "cellgl/export.h"
#include "cellgl/image/texture_image.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// The levels below level 0 of image, down to 1 x 1, as a new image owned by the caller whose
// level 0 is image's level 1 (its levels are the chain's minus one; layers and faces as image's).
// Each level averages 2 x 2 pixels of the one above; where a side is odd its last row or column
// is folded into the last pixel (2 x 3, 3 x 2 or 3 x 3 pixels). Integer samples round to nearest;
// float samples are averaged as they are. With srgb the colour samples of 8-bit images are
// averaged in linear light (decoded with the sRGB curve and encoded again), alpha linearly.
// Large levels are split over up to four threads (eight in linear light). Null, with the reason
// set, for a compressed image, a volume (depth above 1), a 1 x 1 image, or no memory.
TextureImage* generateBox(const TextureImage& image, bool srgb);

}  // namespace cellgl
CELLGL_PUBLIC_END

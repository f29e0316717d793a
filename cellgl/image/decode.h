#pragma once
// Decoding an image file with options: where row 0 lies, the component count, premultiplied
// alpha and the sample depth, the reader chosen by the file's content where its name does not
// settle it. Any number of threads may decode at once; each failure sets the calling thread's
// reason (cellgl/error.h).

#include "cellgl/export.h"
#include "cellgl/image/texture_image.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

struct DecodeOptions {
  Origin origin = Origin::bottomLeft;  // where row 0 of the image lies in the picture
  int components = 0;                  // 0: as the file stores them; 1 to 4: converted (uncompressed images)
  bool premultiplyAlpha = false;       // colour times alpha, rounded
  bool keepDepth = true;               // 16-bit and float samples kept; false: 8 bits
};

// Finds fileName through openFile and decodes it: a new image owned by the caller, or null with
// the reason set, the message starting with the name. The reader is the extension's; the
// content's (the signature of PNG, JPEG, BMP, DDS, KTX, KTX 2, .astc, Radiance or OpenEXR) when
// the extension is missing or no reader takes it, or when the extension belongs to one of those
// formats and the signature to another
// (a PNG named .jpg). Content of no known signature goes to the TGA reader.
//
// The image says getOrigin() and isSrgb() (a PNG's sRGB chunk, an ICC profile named sRGB or a
// gAMA of 1/2.2; the _SRGB DX10 formats). components 0 keeps what the file stores: one for grey,
// two for grey with alpha (getFormat() luminance and luminanceAlpha), whatever the reader gives
// otherwise. Rows follow origin where they can (canFlip in image_conversions.h); other
// compressed images keep the stored origin, and cube maps keep every face with row 0 at the top,
// as cube-map files store them. A compressed image refuses components other than its own and
// premultiplyAlpha.
TextureImage* decodeImage(const char* fileName, const DecodeOptions& options = DecodeOptions());

// Decodes length bytes at data (kept by the caller), by content as above; messages start with
// "in-memory image".
TextureImage* decodeImage(const void* data, int length, const DecodeOptions& options = DecodeOptions());

}  // namespace cellgl
CELLGL_PUBLIC_END

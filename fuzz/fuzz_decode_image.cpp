// Any bytes through decodeImage from memory, with options taken from the input's last byte (so that
// whole files seed it): a
// refusal or an image whose whole block (every level, layer and face) is readable.
#include "cellgl/image/decode.h"
#include "cellgl/image/image_conversions.h"
#include "fuzz/image_checks.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1 || size > fuzzing::maxInputBytes)
    return 0;
  // Bits 0-2: components 0 to 4 (5 to 7 are refused); 3: origin; 4: premultiplied; 5: 8 bits.
  uint8_t choice = bytes[size - 1];
  DecodeOptions options;
  options.components = choice & 7;
  options.origin = (choice & 8) ? Origin::topLeft : Origin::bottomLeft;
  options.premultiplyAlpha = (choice & 16) != 0;
  options.keepDepth = (choice & 32) == 0;
  std::unique_ptr<TextureImage> image(decodeImage(bytes, int(size - 1), options));
  if (image == nullptr)
    return 0;
  fuzzing::touchBlock(image->getData(), imageBytes(*image));
  return 0;
}

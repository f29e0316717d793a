#pragma once
// The samples of the packed 32-bit pixel formats (pixel::rgb10A2, r11G11B10F, rgb9E5) as floats,
// as GL decodes them. Not installed.

#include <cmath>
#include <cstdint>

#include "cellgl/image/pixel_format.h"

namespace cellgl {

// An unsigned float of mantissaBits bits of mantissa and 5 of exponent (bias 15), as the 11 and
// 10-bit channels of R11F_G11F_B10F store it.
inline float smallFloat(uint32_t bits, int mantissaBits) {
  uint32_t mantissa = bits & ((1u << mantissaBits) - 1), exponent = bits >> mantissaBits;
  if (exponent == 31)
    return mantissa != 0 ? NAN : INFINITY;
  float fraction = float(mantissa) / float(1u << mantissaBits);
  return exponent == 0 ? std::ldexp(fraction, -14) : std::ldexp(1.0f + fraction, int(exponent) - 15);
}

// R, G, B and A of one pixel of a packed format: 10:10:10:2 as 0..1 (A in thirds), the float
// formats with A = 1.
inline void unpackPixel(int format, uint32_t word, float out[4]) {
  switch (format) {
    case pixel::rgb10A2:
      out[0] = float(word & 1023) / 1023.0f;
      out[1] = float((word >> 10) & 1023) / 1023.0f;
      out[2] = float((word >> 20) & 1023) / 1023.0f;
      out[3] = float(word >> 30) / 3.0f;
      return;
    case pixel::r11G11B10F:
      out[0] = smallFloat(word & 0x7FF, 6);
      out[1] = smallFloat((word >> 11) & 0x7FF, 6);
      out[2] = smallFloat(word >> 22, 5);
      out[3] = 1;
      return;
    default: {
      // A shared exponent (bias 15) over three 9-bit mantissas.
      float scale = std::ldexp(1.0f, int(word >> 27) - 15 - 9);
      out[0] = float(word & 511) * scale;
      out[1] = float((word >> 9) & 511) * scale;
      out[2] = float((word >> 18) & 511) * scale;
      out[3] = 1;
      return;
    }
  }
}

}  // namespace cellgl

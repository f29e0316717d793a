#pragma once
// Rows of pixels padded to whole 32-bit words, as BMP files and legacy DDS surfaces store them.

#include <cstdint>

namespace cellgl {

// Bytes of a row of bits bits, padded to a multiple of 4 bytes.
inline int64_t paddedRow(int64_t bits) {
  return ((bits + 31) / 32) * 4;
}

}  // namespace cellgl

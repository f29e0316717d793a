#pragma once
// How far deflate can expand its input: a size that claims more was not made by deflate.

#include <cstdint>

namespace cellgl {

// One deflate block of length codes turns about 1 byte into 1032 at best (258 bytes per match
// code of at least 2 bits).
constexpr int64_t maxDeflateRatio = 1032;

}  // namespace cellgl

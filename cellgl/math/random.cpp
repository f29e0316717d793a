/*
 * One process-wide state feeds all draws, without locking, so signedRandom and direct randomInt
 * calls advance the same sequence.
 */
#include "cellgl/math/random.h"

namespace cellgl {

namespace {

std::uint32_t state = 1;

}  // namespace

int randomInt() {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & static_cast<std::uint32_t>(randomMax));
}

void seedRandom(std::uint32_t seed) {
  state = seed;
}

std::uint32_t getRandomState() {
  return state;
}

float signedRandom() {
  return 2.0f * static_cast<float>(randomInt()) / static_cast<float>(randomMax) - 1.0f;
}

}  // namespace cellgl

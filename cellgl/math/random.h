#pragma once
// The system's own random source: the 32-bit linear congruential generator
// state = state * 214013 + 2531011, result (state >> 16) & 32767, state 1 at start.
// It is never seeded by the program, so every run draws the same sequence on every platform.

#include <cstdint>

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

constexpr int randomMax = 32767;

// The next result, 0 to randomMax inclusive.
int randomInt();
// Sets the generator state, as srand does; seedRandom(1) restores the starting state.
void seedRandom(std::uint32_t seed);
// The current generator state, for reproducing or counting draws.
std::uint32_t getRandomState();

// One draw r mapped to 2 * r / randomMax - 1: a float in [-1, 1] with both ends reachable.
float signedRandom();

}  // namespace cellgl
CELLGL_PUBLIC_END

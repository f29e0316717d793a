#pragma once
// Generator states for tests that need particular draws from math/random.

#include <cstdint>
#include <functional>
#include <optional>

#include "cellgl/math/random.h"

using namespace cellgl;

// The state from which the next randomInt() returns result. Each result has 2^17 such states,
// told apart by variant (0 to 131071): bit 31 and the low 16 bits of the following state.
inline std::uint32_t stateBefore(int result, std::uint32_t variant = 0) {
  std::uint32_t next = ((variant >> 16) & 1u) << 31 | static_cast<std::uint32_t>(result) << 16 | (variant & 0xffffu);
  // Undo state * 214013 + 2531011 with the multiplier's inverse modulo 2^32 (Newton's iteration).
  std::uint32_t inverse = 214013u;
  for (int i = 0; i < 5; ++i)
    inverse *= 2u - 214013u * inverse;
  return (next - 2531011u) * inverse;
}

// A state from which the next draws start with first and satisfy rest (called with the state
// right after the first draw, free to draw more); empty when none of its 2^17 states does.
inline std::optional<std::uint32_t> findStateBefore(int first, const std::function<bool()>& rest) {
  for (std::uint32_t variant = 0; variant < (1u << 17); ++variant) {
    std::uint32_t state = stateBefore(first, variant);
    seedRandom(state);
    randomInt();
    if (rest())
      return state;
  }
  return std::nullopt;
}

// The state after count draws from state.
inline std::uint32_t stateAfterDraws(std::uint32_t state, int count) {
  seedRandom(state);
  for (int i = 0; i < count; ++i)
    randomInt();
  return getRandomState();
}

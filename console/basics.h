// SPDX-License-Identifier: MIT
// What the parts of the console layer share, and the game sees through console.h: the codes of
// the keys the game compares, the border's byte, and time.
#pragma once

#include <limits>

namespace console {

// Keystroke codes the game compares.
inline constexpr int spaceKey = 0x20;
inline constexpr int escapeKey = 0x1B;

// The border's medium-shade block, as the one byte the game writes for it.
inline constexpr char borderCell = '\xB1';

// Time in milliseconds, with the fractions a precise clock gives.
using Millis = double;
inline constexpr Millis never = std::numeric_limits<Millis>::infinity();

}  // namespace console

// SPDX-License-Identifier: MIT
// The units every part of the console layer counts in, which the game sees through console.h:
// the codes of the keys the game compares, a cell's byte and what it shows, and time.
#pragma once

#include <limits>

namespace console {

// Keystroke codes the game compares.
inline constexpr int spaceKey = 0x20;
inline constexpr int escapeKey = 0x1B;

// The border's medium-shade block, as the one byte the game writes for it.
inline constexpr char borderCell = '\xB1';
inline constexpr char32_t borderShade = U'\u2592';

// A printable ASCII character: what may go back to the terminal as it is.
constexpr bool isPrintable(int code) {
  return code >= 0x20 && code <= 0x7E;
}

// The character a cell shows on every system: the border's shade, a printable character as it
// is, and anything else as '?', so that no cell can control the terminal.
constexpr char32_t shownCharacter(char cell) {
  if (cell == borderCell) return borderShade;
  auto code = static_cast<unsigned char>(cell);
  return isPrintable(code) ? code : U'?';
}

// Time in milliseconds, with the fractions a precise clock gives.
using Millis = double;
inline constexpr Millis never = std::numeric_limits<Millis>::infinity();

}  // namespace console

// SPDX-License-Identifier: MIT
// A scripted player that keeps the bird in the air and through the gaps, looking at the screen
// as a player does: for the clients that play over ssh in the tests and the benchmark.
#pragma once

#include <optional>
#include <string>

#include "console/screen.h"
#include "support/game_helpers.h"

// The score the side panel shows, if it shows one.
inline std::optional<int> panelScore(const console::Screen& screen) {
  const std::string label = "SCOR: ";
  std::string text = screen.text(97, 5, 12);
  if (!text.starts_with(label)) return std::nullopt;
  std::size_t digits = text.find_first_not_of("0123456789", label.size());
  std::string number = text.substr(label.size(), digits - label.size());
  if (number.empty()) return std::nullopt;
  return std::stoi(number);
}

// The first open row of the gap in the pipe nearest the bird, or none where no pipe shows.
inline std::optional<int> gapTop(const console::Screen& screen) {
  std::vector<int> columns = pipeColumns(screen);
  if (columns.empty()) return std::nullopt;
  for (int y = 1; y <= 34; ++y) {
    if (screen.text(columns.front(), y, 3) != "###") return y;
  }
  return std::nullopt;
}

// Whether to jump now, seeing this frame: the bird is kept a few rows into the nearest gap (a
// jump takes it up two rows by the next frame, a frame without one lets it fall one). Before
// any pipe shows, it is kept near the top.
inline bool wantsJump(const console::Screen& screen) {
  int bird = birdRow(screen);
  if (bird < 0) return false;
  int target = gapTop(screen).value_or(6) + 4;
  return bird > target;
}

// Whether to jump now to end the game at the next pipe: the bird kept at the top, above any
// gap, where the pipe cannot miss it (a jump is taken only below the third row, so it stays
// between the second and the fourth, and every gap starts at the fourth or lower).
inline bool wantsToHitThePipe(const console::Screen& screen) {
  return birdRow(screen) > 3;
}

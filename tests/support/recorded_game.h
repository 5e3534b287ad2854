// SPDX-License-Identifier: MIT
// The recorded game that the encoder's tests and the benchmark play back.
#pragma once

#include <functional>
#include <vector>

#include "console/screen.h"

// One deterministic game, the one the encoder is measured and checked on: fixed random gaps, a
// player who keeps the bird in the leading pipe's gap until it has passed 60 pipes and then
// lets it fall, from the menu to the final "3", one frame per presentation.
struct RecordedGame {
  std::vector<console::Screen> frames;
  int pipesPassed = 0;
};

// Plays the game on a virtual terminal, calling `onFrame` as each frame is presented; needs the
// front end (run) and the game linked in.
RecordedGame recordGame(const std::function<void()>& onFrame = {});

// SPDX-License-Identifier: MIT
// One deterministic game, played on the virtual terminal and kept frame by frame.
#include "support/recorded_game.h"

#include <random>
#include <string>

#include "console/device.h"
#include "console/sequences.h"
#include "game/scene.h"
#include "support/run_program.h"
#include "support/virtual_terminal.h"

namespace {

constexpr int pipesToPass = 60;

// Keeps every presented frame.
class Recorder : public console::VirtualTerminal {
 public:
  RecordedGame game;
  std::function<void()> onFrame;

  void present(const console::Screen& screen) override {
    VirtualTerminal::present(screen);
    game.frames.push_back(screen);
    if (onFrame) onFrame();
    steer();
  }

 private:
  // A player who keeps the bird in the leading pipe's gap until it has passed enough pipes.
  void steer() {
    if (score >= pipesToPass || birdPos <= gapPos[0] + 6) return;
    type(now() + 1, " ");
  }
};

}  // namespace

RecordedGame recordGame(const std::function<void()>& onFrame) {
  // The game's state as at start-up, whatever ran before: the player looks at it from the
  // first frame on.
  birdPos = 6;
  score = 0;
  for (int slot : {0, 1}) pipePos[slot] = gapPos[slot] = pipeFlag[slot] = 0;
  Recorder recorder;
  recorder.onFrame = onFrame;
  recorder.keepLastFrameOnly();
  std::mt19937 random(2026);
  for (int i = 0; i < 400; ++i) recorder.chooseRandom({static_cast<int>(random() >> 1)});
  recorder.type(0, "1");
  recorder.type(1, "x");
  recorder.type(1'000'000'000, "q");
  recorder.type(1'000'000'001, "3");
  runProgram();
  recorder.game.pipesPassed = score;
  return std::move(recorder.game);
}

#include "recorded_game.h"

#include <random>
#include <string>

#include "console/sequences.h"
#include "console/terminal.h"
#include "console/virtual_terminal.h"
#include "game/scene.h"
#include "main.h"

namespace {

constexpr int pipesToPass = 60;

// Keeps every presented frame, and what writing each drawing call through would have sent.
class Recorder : public console::VirtualTerminal, public console::Tap {
 public:
  RecordedGame game;

  void present(const console::Screen& screen) override {
    VirtualTerminal::present(screen);
    game.frames.push_back(screen);
    game.writeThrough.push_back(pending_);
    pending_ = 0;
    steer();
  }

  void moved(int x, int y) override {
    pending_ += 4 + std::to_string(y + 1).size() + std::to_string(x + 1).size();  // CSI y;xH
  }
  void wrote(char c) override { pending_ += c == console::borderCell ? 3 : c == '\n' ? 2 : 1; }
  void cleared() override { pending_ += std::string(console::seq::home).size() + 4; }

 private:
  // A player who keeps the bird in the leading pipe's gap until it has passed enough pipes.
  void steer() {
    if (score >= pipesToPass || birdPos <= gapPos[0] + 6) return;
    type(now() + 1, " ");
  }

  std::size_t pending_ = 0;
};

}  // namespace

RecordedGame recordGame() {
  // The game's state as at start-up, whatever ran before: the player looks at it from the
  // first frame on.
  birdPos = 6;
  score = 0;
  for (int slot : {0, 1}) pipePos[slot] = gapPos[slot] = pipeFlag[slot] = 0;
  Recorder recorder;
  recorder.keepLastFrameOnly();
  console::setTap(&recorder);
  std::mt19937 random(2026);
  for (int i = 0; i < 400; ++i) recorder.chooseRandom({static_cast<int>(random() >> 1)});
  recorder.type(0, "1");
  recorder.type(1, "x");
  recorder.type(1'000'000'000, "q");
  recorder.type(1'000'000'001, "3");
  try {
    run();
  } catch (const console::ProgramExit&) {
  }
  console::setTap(nullptr);
  recorder.game.pipesPassed = score;
  return std::move(recorder.game);
}

// SPDX-License-Identifier: MIT
// Many whole runs of the program on the virtual terminal, fed random keystroke streams: random
// bytes, escape sequences cut at random places and bursts of key repeat. At every frame the
// game's invariants must hold, and every run must end.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>

#include "console/console.h"
#include "game/scene.h"
#include "main.h"
#include "support/game_helpers.h"
#include "support/virtual_terminal.h"

using console::Millis;
using console::Screen;

namespace {

struct Totals {
  int runs = 0;
  int games = 0;
  long ticks = 0;
  int bestScore = 0;
};

// A frame drawn out of its place: the run stops at it, and the soak with it.
struct Misdrawn {
  std::string what;
};

bool isGameScreen(const Screen& screen) {
  return screen.at(0, 0) == console::borderCell && screen.at(70, 35) == console::borderCell;
}

// Checks every presented frame of a game against the rules.
class Watcher : public console::VirtualTerminal {
 public:
  explicit Watcher(Totals& totals) : totals_(totals) { keepLastFrameOnly(); }

  void present(const Screen& screen) override {
    VirtualTerminal::present(screen);
    if (!isGameScreen(screen)) return;
    // Only a game's start prompt and its first tick show the leading pipe just entered.
    if (pipePos[0] == 4 && lastTravel_ != 4) {
      ++totals_.games;
      lastScore_ = 0;
    }
    lastTravel_ = pipePos[0];
    ++totals_.ticks;
    checkState();
    if (std::string wrong = misdrawn(screen); !wrong.empty()) throw Misdrawn{wrong};
    checkBird(screen);
    EXPECT_GE(score, lastScore_) << "the score fell";
    lastScore_ = score;
    totals_.bestScore = std::max(totals_.bestScore, score);
  }

 private:
  void checkState() const {
    EXPECT_GE(birdPos, 1);
    EXPECT_LE(birdPos, 33);
    for (int slot : {0, 1}) {
      if (pipeFlag[slot] != 1) continue;
      EXPECT_GE(pipePos[slot], 4);
      EXPECT_LE(pipePos[slot], 68);
      EXPECT_EQ(pipePos[slot] % 2, 0);
      EXPECT_GE(gapPos[slot], 3);
      EXPECT_LE(gapPos[slot], 16);
    }
  }

  void checkBird(const Screen& screen) const {
    int row = birdRow(screen);
    if (row >= 0) {
      EXPECT_EQ(row, birdPos);
    }
  }

  // The first cell of a game's frame out of its place, or "" when none is. Plain loops, one
  // check a frame: a check a cell made the sanitizers' build spend 20 s here.
  static std::string misdrawn(const Screen& screen) {
    auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    for (int x = 0; x <= 130; ++x) {
      for (int y : {0, 35}) {
        if (screen.at(x, y) != console::borderCell) return "no border at " + at(x, y);
      }
    }
    for (int y = 0; y <= 35; ++y) {
      for (int x : {0, 70, 130}) {
        if (screen.at(x, y) != console::borderCell) return "no border at " + at(x, y);
      }
      for (int x = 71; x < 130; ++x) {
        if (screen.at(x, y) == '#') return "a pipe in the side panel at " + at(x, y);
      }
    }
    return "";
  }

  Totals& totals_;
  int lastScore_ = 0;  // in the game being played
  int lastTravel_ = 0;
};

// A random stream of what a terminal might send, at random times.
void typeRandomly(console::VirtualTerminal& terminal, std::mt19937& random) {
  const std::string pieces[] = {"1",          "1",         "1",      " ",        " ",
                                " ",          " ",         "2",      "x",        "\x1b",
                                "\x1b[A",     "\x1b[1;5C", "\x1bOP", "\x1b[24~", "\x1b[27u",
                                "\x1b[97;3u", "\x1b[?1u",  "\r",     "\x7f",     "3"};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  Millis time = 0;
  for (int events = 50 + pick(400); events > 0; --events) {
    std::string bytes;
    switch (pick(6)) {
      case 0:  // random bytes
        for (int n = 1 + pick(4); n > 0; --n) bytes.push_back(static_cast<char>(pick(256)));
        break;
      case 1: {  // a sequence cut at a random place
        const std::string& piece = pieces[pick(std::size(pieces))];
        bytes.assign(piece, 0, static_cast<std::size_t>(pick(static_cast<int>(piece.size()) + 1)));
        break;
      }
      case 2:  // key repeat
        bytes.assign(static_cast<std::size_t>(1 + pick(20)), ' ');
        break;
      default: bytes = pieces[pick(std::size(pieces) - 1)];  // "3" only now and then
    }
    if (pick(200) == 0) bytes.assign(1, '3');
    terminal.type(time, bytes);
    time += pick(3) == 0 ? pick(3000) : pick(120);
  }
}

}  // namespace

TEST(Soak, RandomKeystrokesKeepEveryRule) {
  Totals totals;
  std::mt19937 random(20261215);
  for (int run = 0; run < 400; ++run) {
    Watcher terminal(totals);
    for (int i = 0; i < 200; ++i) terminal.chooseRandom({static_cast<int>(random() >> 1)});
    typeRandomly(terminal, random);
    try {
      ::run();
    } catch (const console::InputExhausted&) {
    } catch (const console::ProgramExit& exit) {
      EXPECT_EQ(exit.status, 0);
    } catch (const Misdrawn& wrong) {
      FAIL() << "run " << run << ": " << wrong.what;
    }
    ++totals.runs;
  }
  std::cout << "soak: " << totals.runs << " runs, " << totals.games << " games, " << totals.ticks
            << " game frames, best score " << totals.bestScore << "\n";
  EXPECT_GT(totals.games, totals.runs);
}

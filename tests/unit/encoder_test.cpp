// SPDX-License-Identifier: MIT
// The encoder: the bytes it sends for a frame, and what it leaves out.
#include "console/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "console/sequences.h"
#include "support/recorded_game.h"

using console::Encoder;
using console::Screen;

// The one frame pinned byte for byte, to show what the encoder sends: the first frame clears the
// terminal and writes the text where it stands; the next moves back four columns, writes one
// cell, goes down a row with a line feed and writes the cell below, then hides the cursor. Every
// frame is one synchronized update, and a screen that did not change sends nothing.
TEST(Encoder, TwoSmallFramesByteForByte) {
  using namespace console::seq;
  Encoder encoder(131, 36);
  Screen screen;
  screen.moveTo(10, 5);
  screen.put("Apasa");
  EXPECT_EQ(encoder.frame(screen), std::string(syncBegin) + home + clearAll +
                                       "\x1b[6;11H"
                                       "Apasa" +
                                       showCursor + syncEnd);
  screen.set(11, 5, 'P');
  screen.set(12, 6, '#');
  screen.setCursorVisible(false);
  EXPECT_EQ(encoder.frame(screen), std::string(syncBegin) +
                                       "\x1b[4D"
                                       "P"
                                       "\n"
                                       "#" +
                                       hideCursor + syncEnd);
  EXPECT_EQ(encoder.frame(screen), "");
}

TEST(Encoder, SmallChangesCostFewBytes) {
  const std::size_t wrapping = sizeof console::seq::syncBegin + sizeof console::seq::syncEnd - 2;
  Encoder encoder(131, 36);
  Screen screen;
  screen.setCursorVisible(false);
  for (int y = 0; y < 36; ++y) screen.set(0, y, console::borderCell);
  encoder.frame(screen);

  screen.set(40, 20, '#');
  EXPECT_EQ(encoder.frame(screen).size() - wrapping, std::string("\x1b[21;41H#").size());
  screen.set(41, 20, '#');  // the cursor is already there
  EXPECT_EQ(encoder.frame(screen).size() - wrapping, 1u);
  screen.set(41, 21, '#');  // one row down: a line feed and one column back
  EXPECT_LE(encoder.frame(screen).size() - wrapping, 5u);
}

TEST(Encoder, LineFeedsOnlyWhereTheyMoveStraightDown) {
  for (bool lineFeedMovesDown : {true, false}) {
    Encoder encoder(131, 36, {.lineFeedMovesDown = lineFeedMovesDown});
    Screen screen;
    screen.setCursorVisible(false);
    encoder.frame(screen);
    screen.set(10, 10, '#');
    encoder.frame(screen);
    screen.set(10, 11, '#');
    std::string frame = encoder.frame(screen);
    EXPECT_EQ(frame.find('\n') != std::string::npos, lineFeedMovesDown);
  }
}

namespace {

// What a frame may cost: every cell that changed since the last frame, at three bytes (the
// border's shade in UTF-8), a cursor move of at most eight bytes before each run of changed
// cells in a row, and the frame's own sequences (synchronized update, clearing, the cursor's
// shape and place).
std::size_t budget(const Screen& before, const Screen& after) {
  const std::size_t frameSequences = 48;
  std::size_t bytes = frameSequences;
  for (int y = 0; y < after.rows(); ++y) {
    bool inRun = false;
    for (int x = 0; x < after.cols(); ++x) {
      bool changed = before.at(x, y) != after.at(x, y);
      if (changed && !inRun) bytes += 8;
      if (changed) bytes += 3;
      inRun = changed;
    }
  }
  return bytes;
}

// The bytes of each frame of the recorded game.
std::vector<std::size_t> frameSizes(const RecordedGame& game, bool rectangleCopy) {
  Encoder encoder(131, 36);
  encoder.setRectangleCopy(rectangleCopy);
  std::vector<std::size_t> sizes;
  for (const Screen& frame : game.frames) sizes.push_back(encoder.frame(frame).size());
  return sizes;
}

std::size_t sum(const std::vector<std::size_t>& sizes) {
  std::size_t total = 0;
  for (std::size_t size : sizes) total += size;
  return total;
}

}  // namespace

// Each frame of the recorded game, with and without rectangle copies, costs no more than its
// changed cells and a move to each run of them; the first frame is measured against a blank
// terminal. What each frame leaves on the terminal is checked on an emulator
// (encoder_emulator_test.cpp).
TEST(Encoder, EveryFrameOfARecordedGameKeepsWithinItsBudget) {
  RecordedGame game = recordGame();
  for (bool rectangleCopy : {false, true}) {
    std::vector<std::size_t> sizes = frameSizes(game, rectangleCopy);
    Screen before;
    for (std::size_t i = 0; i < game.frames.size(); ++i) {
      ASSERT_LE(sizes[i], budget(before, game.frames[i]))
          << "frame " << i << (rectangleCopy ? ", with rectangle copies" : ", cell by cell");
      before = game.frames[i];
    }
  }
}

namespace {

// The playfield as the game draws it: the border, the side panel's title and pipes whose left
// columns are `pipes`, open on rows 8 to 17.
Screen playfield(const std::vector<int>& pipes) {
  Screen screen;
  screen.setCursorVisible(false);
  for (int x = 0; x <= 130; ++x) screen.set(x, 0, console::borderCell);
  for (int x = 0; x <= 130; ++x) screen.set(x, 35, console::borderCell);
  for (int y = 1; y < 35; ++y) {
    for (int x : {0, 70, 130}) screen.set(x, y, console::borderCell);
  }
  screen.moveTo(95, 2);
  screen.put("VELMORINTAS");
  for (int left : pipes) {
    for (int y = 1; y <= 34; ++y) {
      if (y < 8 || y > 17) screen.moveTo(left, y), screen.put("###");
    }
  }
  return screen;
}

}  // namespace

TEST(Encoder, CopiesARectangleOnlyWhereThatSendsFewerBytes) {
  const struct {
    const char* name;
    std::function<void(Screen&)> change;
    bool lostTerminal;
    bool copies;
  } cases[] = {
      {"the pipes slid two columns left",
       [](Screen& s) {
         s = playfield({28, 64});
       },
       false, true},
      {"the pipes slid one column right",
       [](Screen& s) {
         s = playfield({31, 67});
       },
       false, true},
      {"the score changed, nothing slid", [](Screen& s) { s.moveTo(97, 5), s.put("SCOR: 1"); },
       false, false},
      {"one cell slid", [](Screen& s) { s.set(40, 20, '#'), s.set(42, 20, ' '); }, false, false},
      {"the pipes slid, but what the terminal shows is not known",
       [](Screen& s) {
         s = playfield({28, 64});
       },
       true, false},
  };
  for (const auto& c : cases) {
    Encoder plain(131, 36);
    Encoder copying(131, 36);
    copying.setRectangleCopy(true);
    Screen screen = playfield({30, 66});
    screen.set(42, 20, '#');
    plain.frame(screen);
    copying.frame(screen);
    if (c.lostTerminal) {
      plain.invalidate();
      copying.invalidate();
    }
    c.change(screen);
    std::string plainBytes = plain.frame(screen);
    std::string copyBytes = copying.frame(screen);
    if (c.copies) {
      EXPECT_NE(copyBytes.find(console::seq::copyRectangle), std::string::npos) << c.name;
      EXPECT_LT(copyBytes.size() * 2, plainBytes.size()) << c.name;
    } else {
      EXPECT_EQ(copyBytes, plainBytes) << c.name;
    }
  }
}

// Pipes scroll sideways every tick, and copying them sideways is what rectangle copies are
// for: on the recorded game half the frames cost at most 100 bytes with them, and the whole game
// at most a fifth of what the cell-by-cell encoder sends.
TEST(Encoder, RectangleCopiesCostAFifthOfCellByCellOnARecordedGame) {
  RecordedGame game = recordGame();
  std::vector<std::size_t> plain = frameSizes(game, false);
  std::vector<std::size_t> copying = frameSizes(game, true);
  std::size_t plainTotal = sum(plain);
  std::size_t copyingTotal = sum(copying);
  std::sort(copying.begin(), copying.end());
  EXPECT_LE(copying[copying.size() / 2], 100u);
  EXPECT_LE(copyingTotal * 5, plainTotal);
}

// SPDX-License-Identifier: MIT
// The encoder's bytes played into libvterm, an independent emulator, which must show the frame.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/encoder.h"
#include "console/sequences.h"
#include "main.h"
#include "support/emulator.h"
#include "support/recorded_game.h"
#include "support/virtual_terminal.h"

using console::Encoder;
using console::Screen;

namespace {

// Random changes of the kind the game makes: single cells, runs of text, borders, clears,
// and the cursor shown or hidden.
void scribble(Screen& screen, std::mt19937& random) {
  // The space is in the alphabet so that edits also blank cells that held text, and the backslash,
  // dash and bar mix with the last character, a single byte above ASCII.
  static const std::string alphabet = " #/o\\-_|>SCOR0123456789\xB1";
  // Gives 0 to n - 1; n must be positive, since a remainder by zero is undefined.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  if (pick(20) == 0) screen.clear();
  if (pick(10) == 0) screen.setCursorVisible(!screen.cursorVisible());
  // Up to 29 edits, and sometimes none: unless the screen was cleared or the cursor toggled, the
  // encoder is then given the same screen twice.
  for (int edits = pick(30); edits > 0; --edits) {
    screen.moveTo(pick(screen.cols()), pick(screen.rows()));
    for (int length = 1 + pick(6); length > 0; --length) {
      screen.put(alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))]);
    }
  }
}

// A block of the screen slid up to four columns either way, as the pipes slide every tick.
void slide(Screen& screen, std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // From 1 to 4 and never 0, so a slide always reads from another column. A positive shift takes
  // cells from the right and moves the block left; a negative one moves it right.
  int shift = 1 + pick(4);
  if (pick(2) == 0) shift = -shift;
  int top = pick(screen.rows());
  // As top is at most rows - 1, pick is given at least 1. With 36 rows and top 30 it gives 0 to 5,
  // so bottom falls in 30 to 35.
  int bottom = top + pick(screen.rows() - top);
  int left = pick(screen.cols());
  int right = left + pick(screen.cols() - left);
  for (int y = top; y <= bottom; ++y) {
    // A copy of the row from before the slide. Reading the screen itself would smear it: with
    // shift -1, cell 11 would take the value just written to cell 10.
    std::string row = screen.row(y);
    for (int x = left; x <= right; ++x) {
      // Cells whose source would lie off the screen keep what they had. The source may still lie
      // outside the block.
      if (x + shift >= 0 && x + shift < screen.cols()) {
        screen.set(x, y, row[static_cast<std::size_t>(x + shift)]);
      }
    }
  }
}

}  // namespace

TEST(Encoder, EveryFrameLeavesTheTerminalShowingTheModel) {
  const struct {
    int cols, rows;
    bool lineFeedMovesDown;
  } terminals[] = {{131, 36, true}, {150, 40, true}, {100, 30, true}, {131, 36, false}};
  for (auto [cols, rows, lineFeedMovesDown] : terminals) {
    Encoder encoder(cols, rows, {.lineFeedMovesDown = lineFeedMovesDown});
    Emulator emulator(cols, rows);
    // The model is never smaller than 131x36, so the 100x30 terminal is sent frames larger than
    // itself, while the 150x40 one gets a model of its own size.
    Screen screen(std::max(cols, 131), std::max(rows, 36));
    // The fixed seed makes a failing frame come back on the next run, and each terminal starts the
    // sequence afresh.
    std::mt19937 random(7);
    for (int frame = 0; frame < 300; ++frame) {
      scribble(screen, random);
      emulator.feed(encoder.frame(screen));
      // Encoder and emulator both carry their state from frame to frame, so the test stops at the
      // first difference; later ones could merely follow from it.
      ASSERT_EQ(emulator.differenceFrom(screen), "")
          << "frame " << frame << " on " << cols << "x" << rows;
    }
  }
}

TEST(Encoder, FillsTheLastCellWithoutScrolling) {
  Encoder encoder(131, 36);
  Emulator emulator(131, 36);
  Screen screen;
  // Row 35 is the last of 36, and column 130 ends it. A terminal that wraps after that cell would
  // scroll the whole screen up.
  for (int x = 0; x < 131; ++x) screen.set(x, 35, console::borderCell);
  // A mark in the top row, which a scroll would push off the screen, so that the comparison
  // notices.
  screen.set(0, 0, 'T');
  emulator.feed(encoder.frame(screen));
  EXPECT_EQ(emulator.differenceFrom(screen), "");
}

TEST(Encoder, ShowsTheCursorOnlyWhenTheModelDoes) {
  Encoder encoder(131, 36);
  Emulator emulator(131, 36);
  Screen screen;
  screen.setCursorVisible(false);
  EXPECT_EQ(encoder.frame(screen).find(console::seq::showCursor), std::string::npos);

  screen.setCursorVisible(true);
  screen.moveTo(33, 13);
  // Kept in a variable because it is both fed and searched: the encoder remembers what it sent,
  // and a second call for the same screen would return nothing.
  std::string frame = encoder.frame(screen);
  emulator.feed(frame);
  EXPECT_NE(frame.find(console::seq::showCursor), std::string::npos);
  EXPECT_EQ(emulator.cursor().col, 33);
  EXPECT_EQ(emulator.cursor().row, 13);
}

TEST(Encoder, RepaintsEverythingAfterInvalidate) {
  Encoder encoder(131, 36);
  Emulator emulator(131, 36);
  Screen screen;
  screen.moveTo(3, 3);
  screen.put("kept");
  emulator.feed(encoder.frame(screen));
  // Changes the terminal without the encoder knowing, so its record of what is shown no longer
  // holds.
  emulator.feed("\x1b[2Jnoise");
  // Without this the unchanged screen would produce no bytes and the noise would stay.
  encoder.invalidate();
  emulator.feed(encoder.frame(screen));
  EXPECT_EQ(emulator.differenceFrom(screen), "");
}

TEST(Encoder, ParksTheCursorBelowTheLastText) {
  const struct {
    int lastRow;
    int cursorRow;
  } cases[] = {{13, 14}, {0, 1}, {34, 35}, {35, 35}};
  for (auto c : cases) {
    Encoder encoder(131, 36);
    Emulator emulator(131, 36);
    Screen screen;
    screen.moveTo(10, c.lastRow);
    screen.put("3");
    emulator.feed(encoder.frame(screen));
    // The cursor goes to the first column of the row after the text: 13 gives 14. Text on row 35
    // has no row below it, so the cursor stays on 35.
    emulator.feed(console::exitRowBytes(console::rowBelowText(screen, 36), 36));
    EXPECT_EQ(emulator.cursor().row, c.cursorRow) << c.lastRow;
    EXPECT_EQ(emulator.cursor().col, 0) << c.lastRow;
  }
}

TEST(Encoder, WholeProgramRunLooksTheSameOnARealEmulator) {
  // Every frame of a run through menu, instructions, a game and its end, replayed. The first
  // frame the emulator shows otherwise ends the run.
  struct Misshown {
    int frame;
    std::string difference;
  };
  class Replay : public console::VirtualTerminal {
   public:
    Encoder encoder{131, 36};
    Emulator emulator{131, 36};
    int frames = 0;
    // Checks each screen at the moment the program presents it. A difference is thrown, which
    // unwinds out of run() instead of letting the game play on.
    void present(const Screen& screen) override {
      VirtualTerminal::present(screen);
      emulator.feed(encoder.frame(screen));
      std::string difference = emulator.differenceFrom(screen);
      if (!difference.empty()) throw Misshown{frames, difference};
      // Counted only after the check, so Misshown carries the zero-based index of the frame that
      // went wrong.
      ++frames;
    }
  } terminal;
  terminal.keepLastFrameOnly();
  terminal.chooseRandom({5, 11, 2});
  const char* keys[] = {"2", "k", "1", "x", " ", " ", "\x1b[A", " ", "q", "3"};
  // The first eight keys come 150 apart, at 0 to 1050; the last two at 10,008 and 10,009, which
  // leaves the game time to end before they arrive.
  for (int i = 0; i < 10; ++i) terminal.type(i < 8 ? i * 150 : 10'000 + i, keys[i]);
  try {
    run();
  } catch (const console::ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  } catch (const Misshown& wrong) {
    FAIL() << "frame " << wrong.frame << ": " << wrong.difference;
  }
  // A run that ended early would have few frames to compare and could pass without showing much.
  EXPECT_GT(terminal.frames, 25);
}

TEST(Encoder, RectangleCopiesLeaveTheTerminalShowingTheModel) {
  const struct {
    int cols, rows;
    bool utf8, lineFeedMovesDown;
  } terminals[] = {{131, 36, true, true},
                   {150, 40, true, true},
                   {100, 30, true, true},
                   {131, 36, true, false},
                   {131, 36, false, true}};
  for (auto [cols, rows, utf8, lineFeedMovesDown] : terminals) {
    Encoder encoder(cols, rows, {.utf8 = utf8, .lineFeedMovesDown = lineFeedMovesDown});
    encoder.setRectangleCopy(true);
    Emulator emulator(cols, rows);
    Screen screen(std::max(cols, 131), std::max(rows, 36));
    std::mt19937 random(11);
    int copies = 0;
    for (int frame = 0; frame < 300; ++frame) {
      scribble(screen, random);
      // None, one or two slides, made after the scribbling so that fresh edits move too and a
      // frame mixes shifted blocks with single changes.
      for (int slides = static_cast<int>(random() % 3); slides > 0; --slides) slide(screen, random);
      std::string bytes = encoder.frame(screen);
      // The comparison adds 0 or 1, so this counts frames with at least one copy, not the copies
      // themselves.
      copies += bytes.find(console::seq::copyRectangle) != std::string::npos;
      emulator.feed(bytes);
      ASSERT_EQ(emulator.differenceFrom(screen), "")
          << "frame " << frame << " on " << cols << "x" << rows;
    }
    EXPECT_GT(copies, 60) << cols << "x" << rows;  // a fifth of the frames: copies are tried
  }
}

// Each frame of the recorded game, sent cell by cell and with rectangle copies, leaves the
// terminal showing that frame.
TEST(Encoder, RecordedGameLooksTheSameOnARealEmulator) {
  RecordedGame game = recordGame();
  // The game is recorded once and replayed twice; each pass needs its own encoder and emulator, so
  // that both start from a blank terminal.
  for (bool rectangleCopy : {false, true}) {
    Encoder encoder(131, 36);
    encoder.setRectangleCopy(rectangleCopy);
    Emulator emulator(131, 36);
    for (std::size_t frame = 0; frame < game.frames.size(); ++frame) {
      emulator.feed(encoder.frame(game.frames[frame]));
      ASSERT_EQ(emulator.differenceFrom(game.frames[frame]), "")
          << "frame " << frame << (rectangleCopy ? ", with rectangle copies" : ", cell by cell");
    }
  }
}

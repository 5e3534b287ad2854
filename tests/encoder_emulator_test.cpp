/*
 * Checks the encoder by playing its bytes into libvterm and comparing what that shows, cell by
 * cell, with the Screen model they were made from. The small tests pair one encoder with one
 * emulator. An encoder sends only what changed since its last frame, so a frame left out or fed
 * out of order would leave the two apart. The last test puts the same pair behind a virtual
 * terminal and replays a run of the whole program.
 */
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>

#include "console/encoder.h"
#include "console/sequences.h"
#include "main.h"
#include "support/virtual_terminal.h"

using console::Encoder;
using console::Screen;

namespace {

// An independent terminal emulator (libvterm), set up as the game sets up the real terminal.
class Emulator {
 public:
  // libvterm takes rows before columns, the reverse of this constructor. The screen layer obtained
  // below belongs to the VTerm and goes with it, so only vt_ has a deleter.
  Emulator(int cols, int rows) : vt_(vterm_new(rows, cols), vterm_free), cols_(cols), rows_(rows) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_reset(screen_, 1);
    feed(console::seq::wrapOff);
    // Leaves text on the display that the first frame must erase: a cell the encoder wrongly took
    // for blank would still show a letter of the prompt.
    feed("shell prompt$ ");
  }

  void feed(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

  // A cell as the screen model keeps it.
  char at(int x, int y) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
    std::uint32_t c = cell.chars[0];
    // libvterm gives 0 for a cell never written or erased, which the model holds as a space.
    if (c == 0) return ' ';
    if (c == 0x2592) return console::borderCell;
    // Any other character outside ASCII becomes '?', which scribble() never writes, so a wrong
    // glyph there shows as a difference.
    return c < 0x80 ? static_cast<char>(c) : '?';
  }

  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
  }

  // The first cell where the emulator and the model differ, or "" when none does.
  std::string differenceFrom(const Screen& screen) const {
    // Only the area both have is compared: a 131x36 model on a 100x30 terminal is checked in its
    // top left 100x30 cells.
    for (int y = 0; y < std::min(rows_, screen.rows()); ++y) {
      for (int x = 0; x < std::min(cols_, screen.cols()); ++x) {
        if (at(x, y) != screen.at(x, y)) {
          return "(" + std::to_string(x) + ", " + std::to_string(y) + "): shows '" + at(x, y) +
                 "', model has '" + screen.at(x, y) + "'";
        }
      }
    }
    return "";
  }

 private:
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* screen_;
  int cols_;
  int rows_;
};

// Random changes of the kind the game makes: single cells, runs of text, borders, clears,
// and the cursor shown or hidden.
void scribble(Screen& screen, std::mt19937& random) {
  static const std::string alphabet = " #/o\\-_|>SCOR0123456789\xB1";
  // Gives 0 to n - 1. The generator's sequence is fixed by the C++ standard, and a plain remainder
  // keeps the picks alike on every library, which a standard distribution would not.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  if (pick(20) == 0) screen.clear();
  if (pick(10) == 0) screen.setCursorVisible(!screen.cursorVisible());
  // Up to 29 runs of 1 to 6 characters; with 0 runs a frame may have nothing to send.
  for (int edits = pick(30); edits > 0; --edits) {
    screen.moveTo(pick(screen.cols()), pick(screen.rows()));
    for (int length = 1 + pick(6); length > 0; --length) {
      screen.put(alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))]);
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
    Encoder encoder(cols, rows, true, lineFeedMovesDown);
    Emulator emulator(cols, rows);
    // The model is never smaller than 131x36, so on the 100x30 terminal edits and the cursor also
    // land outside what can be shown.
    Screen screen(std::max(cols, 131), std::max(rows, 36));
    std::mt19937 random(7);
    for (int frame = 0; frame < 300; ++frame) {
      scribble(screen, random);
      emulator.feed(encoder.frame(screen));
      // Stops at the first bad frame, since the encoder builds each later one on what it believes
      // is already shown.
      ASSERT_EQ(emulator.differenceFrom(screen), "")
          << "frame " << frame << " on " << cols << "x" << rows;
    }
  }
}

TEST(Encoder, FillsTheLastCellWithoutScrolling) {
  Encoder encoder(131, 36);
  Emulator emulator(131, 36);
  Screen screen;
  for (int x = 0; x < 131; ++x) screen.set(x, 35, console::borderCell);
  // A scroll after the bottom right cell is filled would push this letter off the top and lift the
  // border row.
  screen.set(0, 0, 'T');
  emulator.feed(encoder.frame(screen));
  EXPECT_EQ(emulator.differenceFrom(screen), "");
}

TEST(Encoder, ShowsTheCursorOnlyWhenTheModelDoes) {
  Encoder encoder(131, 36);
  Emulator emulator(131, 36);
  Screen screen;
  screen.setCursorVisible(false);
  // This frame is not fed to the emulator, so the cursor position checked below comes from the
  // second frame's bytes alone.
  EXPECT_EQ(encoder.frame(screen).find(console::seq::showCursor), std::string::npos);

  screen.setCursorVisible(true);
  screen.moveTo(33, 13);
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
  // Wipes the terminal behind the encoder's back. The model has not changed, so without
  // invalidate() the next frame would be empty and the noise would stay.
  emulator.feed("\x1b[2Jnoise");
  encoder.invalidate();
  emulator.feed(encoder.frame(screen));
  EXPECT_EQ(emulator.differenceFrom(screen), "");
}

TEST(Encoder, ParksTheCursorBelowTheLastText) {
  const struct {
    int lastRow;
    // One row below the text, but no further than the last row: text in row 34 gives 35, and so
    // does text in row 35.
    int cursorRow;
  } cases[] = {{13, 14}, {0, 1}, {34, 35}, {35, 35}};
  for (auto c : cases) {
    Encoder encoder(131, 36);
    Emulator emulator(131, 36);
    Screen screen;
    screen.moveTo(10, c.lastRow);
    screen.put("3");
    emulator.feed(encoder.frame(screen));
    emulator.feed(console::parkingBytes(console::rowBelowText(screen, 36), 36));
    EXPECT_EQ(emulator.cursor().row, c.cursorRow) << c.lastRow;
    EXPECT_EQ(emulator.cursor().col, 0) << c.lastRow;
  }
}

TEST(Encoder, WholeProgramRunLooksTheSameOnARealEmulator) {
  // Every frame of a run through menu, instructions, a game and its end, replayed.
  class Replay : public console::VirtualTerminal {
   public:
    Encoder encoder{131, 36};
    Emulator emulator{131, 36};
    int frames = 0;
    void present(const Screen& screen) override {
      VirtualTerminal::present(screen);
      emulator.feed(encoder.frame(screen));
      // A failed ASSERT returns from present() only: the program runs on, and the frame number
      // stays at the first failure.
      ASSERT_EQ(emulator.differenceFrom(screen), "") << "frame " << frames;
      ++frames;
    }
  } terminal;
  terminal.keepLastFrameOnly();
  terminal.chooseRandom({5, 11, 2});
  const char* keys[] = {"2", "k", "1", "x", " ", " ", "\x1b[A", " ", "q", "3"};
  // The first eight keys come every 150 ms, from 0 to 1050 ms. The last two, at 10,008 and 10,009
  // ms, come after the bird is down, to close the game-over screen and leave the menu.
  for (int i = 0; i < 10; ++i) terminal.type(i < 8 ? i * 150 : 10'000 + i, keys[i]);
  try {
    run();
  } catch (const console::ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  // Guards against a run that ended early and so compared next to nothing.
  EXPECT_GT(terminal.frames, 25);
}

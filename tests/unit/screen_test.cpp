// SPDX-License-Identifier: MIT
// The screen the console services draw into, and the services on the virtual terminal.
#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "support/virtual_terminal.h"

using console::Screen;

// gotoxy and `out` act on the virtual terminal made just before them. Seven characters from column
// 97 fill columns 97 to 103 and leave the cursor at 104.
TEST(Screen, TextAdvancesRightFromTheCursor) {
  console::VirtualTerminal terminal;
  gotoxy(97, 5);
  out << "SCOR: ";
  out << 'x';
  const Screen& shown = terminal.showing();
  EXPECT_EQ(shown.text(97, 5, 7), "SCOR: x");
  EXPECT_EQ(shown.cursorX(), 104);
  EXPECT_EQ(shown.cursorY(), 5);
}

// The newline moves to column 0 of row 3, where "z" replaces only the "a"; the rest of the row
// stays.
TEST(Screen, NewlineGoesToTheNextRowWithoutClearing) {
  Screen screen;
  screen.moveTo(0, 3);
  screen.put("abcdef");
  screen.moveTo(4, 2);
  screen.put("xy\nz");
  EXPECT_EQ(screen.text(0, 2, 6), "    xy");
  EXPECT_EQ(screen.text(0, 3, 6), "zbcdef");
}

// A tab goes to the next multiple of 8. From column 3 that is 8, where B lands; from 9 the two
// tabs go to 16 and then 24, where C lands.
TEST(Screen, TabsStopEveryEightColumns) {
  Screen screen;
  screen.put("\t\tA");
  screen.moveTo(3, 1);
  screen.put("\tB\t\tC");
  EXPECT_EQ(screen.row(0).find('A'), 16u);
  EXPECT_EQ(screen.row(1).find('B'), 8u);
  EXPECT_EQ(screen.row(1).find('C'), 24u);
}

TEST(Screen, ClearBlanksEverythingAndHomesTheCursor) {
  Screen screen;
  screen.moveTo(40, 20);
  screen.put("text");
  screen.clear();
  for (int y = 0; y < screen.rows(); ++y) EXPECT_EQ(screen.row(y), std::string(131, ' '));
  EXPECT_EQ(screen.cursorX(), 0);
  EXPECT_EQ(screen.cursorY(), 0);
}

// Filling the bottom right cell must not scroll by itself, or the T in the top row would be lost.
TEST(Screen, LastCellIsWrittenWithoutScrolling) {
  Screen screen;
  screen.moveTo(0, 0);
  screen.put('T');
  screen.moveTo(130, 35);
  screen.put('Z');
  EXPECT_EQ(screen.at(0, 0), 'T');
  EXPECT_EQ(screen.at(130, 35), 'Z');
}

// "ab" fills columns 8 and 9 of the last row. "c" then needs a new row, so everything moves up by
// one: "top" is lost, "ab" ends in row 1 and "cd" starts row 2.
TEST(Screen, WritingPastTheLastColumnWrapsAndScrollsAtTheBottom) {
  Screen screen(10, 3);
  screen.put("top");
  screen.moveTo(8, 2);
  screen.put("abcd");
  EXPECT_EQ(screen.row(0), std::string(10, ' '));
  EXPECT_EQ(screen.row(1), "        ab");
  EXPECT_EQ(screen.row(2), "cd        ");
}

// A move is refused as a whole, even when one of its two coordinates is valid.
TEST(Screen, PlacesOutsideTheGridAreRefused) {
  Screen screen;
  screen.moveTo(5, 5);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {131, 0}, {0, 36}}) {
    screen.moveTo(x, y);
    EXPECT_EQ(screen.cursorX(), 5);
    EXPECT_EQ(screen.cursorY(), 5);
  }
}

TEST(Screen, GotoxyKeepsSixteenBitCoordinates) {
  console::VirtualTerminal terminal;
  // Only the low 16 bits remain, 12 and 7, and that place is on the screen.
  gotoxy(65536 + 12, 65536 * 3 + 7);
  EXPECT_EQ(CursorPosition.X, 12);
  EXPECT_EQ(CursorPosition.Y, 7);
  EXPECT_EQ(terminal.showing().cursorX(), 12);
  gotoxy(70000, 5);  // -> 4464, off the screen: the cursor stays
  EXPECT_EQ(CursorPosition.X, 4464);
  EXPECT_EQ(terminal.showing().cursorX(), 12);
}

TEST(Screen, SpokenTextIsTheTextOrWhatWasGivenInstead) {
  Screen screen;
  screen.moveTo(16, 2);
  screen.put("AI PIERDUT");
  screen.moveTo(0, 5);
  screen.put("  Scorul tau: 3   ");
  screen.set(0, 9, console::borderCell);
  screen.moveTo(1, 9);
  screen.put(" x y ");
  screen.set(130, 9, console::borderCell);
  // Blank rows are skipped, border cells are left out and the spaces around each row's text are
  // trimmed.
  EXPECT_EQ(screen.spokenText(), "AI PIERDUT\nScorul tau: 3\nx y");
  screen.speakInstead("SCOR: 42");
  // The given text replaces the rows until the screen is cleared; a resize does not drop it.
  EXPECT_EQ(screen.spokenText(), "SCOR: 42");
  screen.resize(140, 40);
  EXPECT_EQ(screen.spokenText(), "SCOR: 42");
  screen.clear();
  EXPECT_EQ(screen.spokenText(), "");
}

TEST(Screen, ResizeKeepsWhatFits) {
  Screen screen;
  screen.moveTo(2, 1);
  screen.put("keep");
  screen.moveTo(130, 35);
  screen.put('x');
  // Growing keeps each cell at its own coordinates, so the old corner stays at 130, 35 and the new
  // cells are blank.
  screen.resize(150, 40);
  EXPECT_EQ(screen.text(2, 1, 4), "keep");
  EXPECT_EQ(screen.at(130, 35), 'x');
  EXPECT_EQ(screen.at(149, 39), ' ');
}

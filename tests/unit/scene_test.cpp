// SPDX-License-Identifier: MIT
// The scene's drawing: border, side panel, score, bird and pipes.
#include "game/scene.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "support/game_helpers.h"
#include "support/virtual_terminal.h"

using console::borderCell;

namespace {

// Gives each test a fresh virtual terminal, which the free drawing functions write to and screen()
// reads back. The pipe, bird and score values are globals outside the fixture and carry over from
// test to test, so a test sets those it relies on before it draws.
class Scene : public ::testing::Test {
 protected:
  console::VirtualTerminal terminal;

  // Travel counts leftwards from the divider in column 70: the pipe's left column is 70 - travel,
  // so travel 20 draws columns 50 to 52.
  void pipe(int slot, int flag, int travel, int gap) {
    pipeFlag[slot] = flag;
    pipePos[slot] = travel;
    gapPos[slot] = gap;
  }

  const console::Screen& screen() { return terminal.showing(); }

  // Which rows of column x carry the pipe.
  std::string pipeRows(int x) {
    std::string rows;
    // Rows start at 1, below the border, so character i of the result stands for row i + 1.
    for (int y = 1; y <= 34; ++y) rows += screen().at(x, y) == '#' ? '#' : '.';
    return rows;
  }
};

}  // namespace

TEST_F(Scene, BorderIsClosedWithTheDivider) {
  drawBorder();
  for (auto [x, y] : {std::pair{0, 0}, {130, 0}, {0, 35}, {130, 35}, {70, 0}, {70, 35}, {70, 17}})
    EXPECT_EQ(screen().at(x, y), borderCell) << x << "," << y;
  for (int y = 0; y <= 35; ++y) {
    EXPECT_EQ(screen().at(0, y), borderCell);
    EXPECT_EQ(screen().at(70, y), borderCell);
    EXPECT_EQ(screen().at(130, y), borderCell);
  }
  EXPECT_EQ(screen().row(0), std::string(131, borderCell));
  EXPECT_EQ(screen().row(35), std::string(131, borderCell));
  EXPECT_EQ(screen().text(1, 1, 69), std::string(69, ' '));
  EXPECT_EQ(screen().text(71, 34, 59), std::string(59, ' '));
}

TEST_F(Scene, PipeLeavesATenRowGap) {
  const struct {
    int gap;
    const char* rows;  // rows 1 to 34
  } cases[] = {
      {3, "###..........#####################"},
      {16, "################..........########"},
  };
  for (auto c : cases) {
    // Without this the first pipe's lower part, from row 14 down, would still fill rows 17 to 26,
    // the second pipe's gap.
    clearScreen();
    pipe(0, 1, 20, c.gap);
    drawPipe(0);
    for (int x = 50; x <= 52; ++x) EXPECT_EQ(pipeRows(x), c.rows) << "gap " << c.gap;
    EXPECT_EQ(pipeRows(49), std::string(34, '.'));
    EXPECT_EQ(pipeRows(53), std::string(34, '.'));
  }
}

TEST_F(Scene, EnteringPipeLeavesTheColumnByTheDividerBlank) {
  // Travel 4 puts the pipe in columns 66 to 68, leaving 69 free before the divider.
  pipe(1, 1, 4, 10);
  drawPipe(1);
  EXPECT_EQ(pipeColumns(screen()), std::vector<int>{66});
  EXPECT_EQ(pipeRows(69), std::string(34, '.'));
}

TEST_F(Scene, EraseTakesBackExactlyWhatDrawWrote) {
  drawBorder();
  // A copy, so the drawing below cannot change it.
  console::Screen before = screen();
  pipe(0, 1, 38, 9);
  birdPos = 20;
  drawPipe(0);
  drawBird();
  // Makes sure something was drawn; otherwise erasing nothing would pass too.
  EXPECT_NE(screen(), before);
  eraseBird();
  erasePipe(0);
  EXPECT_EQ(screen().row(20), before.row(20));
  for (int y = 0; y < 36; ++y) EXPECT_EQ(screen().row(y), before.row(y)) << y;
}

TEST_F(Scene, PipeOutOfPlayWritesNothing) {
  pipe(1, 0, 30, 5);
  // Blanks written by erasePipe would not show on an empty screen, but they would move the cursor
  // from here.
  gotoxy(7, 7);
  drawPipe(1);
  erasePipe(1);
  EXPECT_EQ(pipeColumns(screen()), std::vector<int>{});
  EXPECT_EQ(screen().cursorX(), 7);
  EXPECT_EQ(screen().cursorY(), 7);
}

TEST_F(Scene, BirdOnTheLastPlayfieldRows) {
  // The bird is two rows high, so 33 is the lowest row that keeps it off the border in row 35.
  birdPos = 33;
  drawBird();
  EXPECT_EQ(screen().text(2, 33, 6), "/--o\\ ");
  EXPECT_EQ(screen().text(2, 34, 6), "|___ >");
  EXPECT_EQ(birdRow(screen()), 33);
}

TEST_F(Scene, ScoreIsWrittenAtItsPlace) {
  score = 12;
  updateScore();
  EXPECT_EQ(screen().text(97, 5, 8), "SCOR: 12");
  // The blanks on both sides show that nothing else is written next to the number.
  EXPECT_EQ(screen().text(96, 5, 10), " SCOR: 12 ");
}

TEST_F(Scene, GapsComeFromTheRandomNumbers) {
  // 1000003 is 71428 times 14, and 11: the gap below the 14th row.
  terminal.chooseRandom({0, 13, 14, 27, 1000003});
  // Each genPipe call takes one number and sets the gap to 3 plus its remainder by 14, so gaps run
  // from 3 to 16: 13 gives 16, and 14 starts again at 3.
  for (int expected : {3, 16, 3, 16, 14}) {
    genPipe(1);
    EXPECT_EQ(gapPos[1], expected);
  }
}

// SPDX-License-Identifier: MIT
// The game state and the drawing of the scene: border, side panel, score, bird and pipes.
#include "game/scene.h"

#include "console/console.h"

namespace {

constexpr int screenRight = 130;
constexpr int screenBottom = 35;
// Pipe columns count leftwards from here: a travel of 4 puts the left column at 66, and 68 puts it
// at 2, just inside the left border.
constexpr int divider = 70;
constexpr int birdColumn = 2;
constexpr int lastPipeRow = 33;  // counted from row 1

// Drawing and erasing both come through here, so a pipe's position, gap and flag must stay the
// same between the two, or pieces stay on the screen. play() moves the pipes only after erasing
// them.
void writePipe(int slot, const char* piece) {
  if (pipeFlag[slot] != 1) return;
  int x = divider - pipePos[slot];
  int g = gapPos[slot];
  for (int i = 0; i < g; ++i) {
    gotoxy(x, i + 1);
    out << piece;
  }
  // With a gap of 3 the first loop fills rows 1 to 3 and this one rows 14 to 34, leaving 4 to 13
  // open and the bottom border untouched.
  for (int i = g + gapHeight; i <= lastPipeRow; ++i) {
    gotoxy(x, i + 1);
    out << piece;
  }
}

void writeBorderCell(int x, int y) {
  gotoxy(x, y);
  out << console::borderCell;
}

}  // namespace

const char bird[2][6] = {{'/', '-', '-', 'o', '\\', ' '}, {'|', '_', '_', '_', ' ', '>'}};
int birdPos = 6;
int pipePos[2] = {0, 0};
int gapPos[2] = {0, 0};
int pipeFlag[2] = {0, 0};
int score = 0;

void drawBorder() {
  for (int x = 0; x <= screenRight; ++x) {
    writeBorderCell(x, 0);
    writeBorderCell(x, screenBottom);
  }
  for (int y = 1; y < screenBottom; ++y) {
    writeBorderCell(0, y);
    writeBorderCell(divider, y);
    writeBorderCell(screenRight, y);
  }
}

void updateScore() {
  // The score only grows during a game, so the new number always covers the old one.
  gotoxy(97, 5);
  out << "SCOR: " << score << std::endl;
}

void drawBird() {
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 6; ++c) {
      gotoxy(c + birdColumn, birdPos + r);
      out << bird[r][c];
    }
  }
}

void eraseBird() {
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 6; ++c) {
      gotoxy(c + birdColumn, birdPos + r);
      out << ' ';
    }
  }
}

void genPipe(int slot) {
  gapPos[slot] = randomNumber() % 14 + 3;
}

void drawPipe(int slot) {
  writePipe(slot, "###");
}

void erasePipe(int slot) {
  writePipe(slot, "   ");
}

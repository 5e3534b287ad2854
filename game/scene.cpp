// SPDX-License-Identifier: MIT
// The game state and the drawing of the scene: border, side panel, score, bird and pipes.
#include "game/scene.h"

#include <string>

#include "console/console.h"

namespace {

// Where the score stands in the side panel, between the two lines drawn around it.
constexpr int scoreColumn = 97;
constexpr int scoreRow = 5;

struct PanelText {
  int x;
  int y;
  const char* text;
};

constexpr PanelText sidePanel[] = {
    {95, 2, "VELMORINTAS"},
    {96, scoreRow - 1, "----------"},
    {96, scoreRow + 1, "----------"},
    {96, 12, "Cum se joaca:"},
    {99, 13, "-------- "},
    {94, 14, " Apasa spacebar "},
    {97, 15, "ca sa sari"},
};

// The pipe's pieces from the top of the playfield down to the gap, then from below the gap to
// the bottom.
void writePipe(int slot, const char* piece) {
  if (pipeFlag[slot] != 1) return;
  int x = divider - pipePos[slot];
  int g = gapPos[slot];
  for (int row = playfieldTop; row <= g; ++row) {
    gotoxy(x, row);
    out << piece;
  }
  for (int row = g + gapHeight + 1; row <= playfieldBottom; ++row) {
    gotoxy(x, row);
    out << piece;
  }
}

void writeBorderCell(int x, int y) {
  gotoxy(x, y);
  out << console::borderCell;
}

}  // namespace

const char bird[birdHeight][birdWidth] = {{'/', '-', '-', 'o', '\\', ' '},
                                          {'|', '_', '_', '_', ' ', '>'}};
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

void drawSidePanel() {
  for (const PanelText& item : sidePanel) writeAt(item.x, item.y, item.text);
}

// A screen reader hears the score alone in play, not the moving playfield.
void updateScore() {
  std::string text = "SCOR: " + std::to_string(score);
  gotoxy(scoreColumn, scoreRow);
  out << text << "\n";
  speakInstead(text);
}

void drawBird() {
  for (int r = 0; r < birdHeight; ++r) {
    for (int c = 0; c < birdWidth; ++c) {
      gotoxy(c + birdColumn, birdPos + r);
      out << bird[r][c];
    }
  }
}

void eraseBird() {
  for (int r = 0; r < birdHeight; ++r) {
    for (int c = 0; c < birdWidth; ++c) {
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

// SPDX-License-Identifier: MIT
// The game in progress and the drawing of its scene. Slot 0 of the per-pipe arrays is the
// leading pipe, slot 1 the following one.
//
// The game is written as plain functions over the program-wide state below, on purpose: every
// rule reads as a line over these few names, as the game has always been written.
#pragma once

// The screen: a border around it, and a divider between the playfield on its left and the side
// panel on its right.
inline constexpr int screenRight = 130;  // the border's right column
inline constexpr int screenBottom = 35;  // the border's bottom row
inline constexpr int divider = 70;       // the divider's column
inline constexpr int playfieldTop = 1;
inline constexpr int playfieldBottom = screenBottom - 1;
inline constexpr int playfieldLeft = 1;

// The bird stands in a fixed column; only its row changes.
inline constexpr int birdColumn = 2;
inline constexpr int birdWidth = 6;
inline constexpr int birdHeight = 2;

// A pipe: three columns wide, open for `gapHeight` rows.
inline constexpr int pipeWidth = 3;
inline constexpr int gapHeight = 10;

extern const char bird[birdHeight][birdWidth];
extern int birdPos;      // row of the bird's upper line
extern int pipePos[2];   // columns travelled; the pipe's left column is divider - pipePos
extern int gapPos[2];    // the pipe is open on rows gapPos + 1 to gapPos + gapHeight
extern int pipeFlag[2];  // 1 while the pipe is in play
extern int score;

void drawBorder();
// The side panel's texts: the title, the lines around the score, how to play.
void drawSidePanel();
void updateScore();
void drawBird();
void eraseBird();
void genPipe(int slot);
void drawPipe(int slot);
void erasePipe(int slot);

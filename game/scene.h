// SPDX-License-Identifier: MIT
// The game in progress and the drawing of its scene. Slot 0 of the per-pipe arrays is the
// leading pipe, slot 1 the following one.
#pragma once

// Rows a pipe's gap is high.
inline constexpr int gapHeight = 10;

extern const char bird[2][6];
extern int birdPos;      // row of the bird's upper line
extern int pipePos[2];   // columns travelled; the pipe's left column is 70 - pipePos
extern int gapPos[2];    // the pipe is open on rows gapPos + 1 to gapPos + 10
extern int pipeFlag[2];  // 1 while the pipe is in play
extern int score;

void drawBorder();
void updateScore();
void drawBird();
void eraseBird();
void genPipe(int slot);
void drawPipe(int slot);
void erasePipe(int slot);

// SPDX-License-Identifier: MIT
#pragma once

// Runs one game, from its set-up to a hit, a fall or Escape.
void play();
// 1 when the bird hits the leading pipe, else 0.
int collision();
// Keeps the score as the record if it is one, and shows the game-over screen with the score and
// the record; returns after one keystroke.
void gameover();

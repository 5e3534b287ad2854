#pragma once

// Runs one game, from its set-up to a hit, a fall or Escape.
void play();
// 1 when the bird hits the leading pipe, else 0.
int collision();
// The game-over screen; returns after one keystroke.
void gameover();

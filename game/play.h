// SPDX-License-Identifier: MIT
// The game loop and its rules, and the game-over screen.
#pragma once

// Runs one game, from its set-up to a hit, a fall or Escape.
void play();
// 1 when the bird hits the leading pipe, else 0.
int collision();
// Shows the game-over screen with the score, keeps the score as the record if it is one and
// shows the record below; returns after one keystroke typed once the record's line is shown
// and the screen's first half second is over.
void gameover();

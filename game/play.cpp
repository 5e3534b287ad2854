// SPDX-License-Identifier: MIT
// The game loop and its rules: ticks, jumps, gravity, pipes, score, hits and the game-over
// screen.
#include "game/play.h"

#include <string>

#include "console/console.h"
#include "game/scene.h"
#include "record/record.h"

namespace {

constexpr int tickMs = 100;
constexpr int jumpRows = 3;
// The bird's lower line on the playfield's last row.
constexpr int lowestBirdRow = playfieldBottom - birdHeight + 1;
constexpr int pipeStep = 2;
// A pipe enters with its right column beside the divider, one column left free.
constexpr int enterTravel = pipeWidth + 1;
// The following pipe enters when the leading one stands at column 30: pipes 36 columns apart.
constexpr int spawnTravel = 40;
// Passed once its left column is the playfield's first: a pipe is never drawn on the border.
constexpr int passTravel = divider - playfieldLeft;
// The leading pipe is in reach once its left column is less than a step right of the bird's
// right side: the test starts a tick before the pipe touches the bird.
constexpr int hitTravel = divider - (birdColumn + birdWidth) - pipeStep;
// How long the game-over screen takes no key: taps meant for the bird must not close it unseen.
constexpr int gameoverDeafMs = 500;

void resetGame() {
  birdPos = 6;
  score = 0;
  pipeFlag[0] = 1;
  pipeFlag[1] = 0;
  pipePos[1] = enterTravel;
  pipePos[0] = enterTravel;
}

void startPrompt() {
  writeAt(10, 5, "Apasa orice tasta ");
  readKey();
  writeAt(10, 5, "                      ");
}

// Takes at most one waiting keystroke; false when it asks to leave the game.
bool handleKey() {
  if (!keyWaiting()) return true;
  int key = readKey();
  if (key == console::spaceKey && birdPos > jumpRows) birdPos -= jumpRows;
  return key != console::escapeKey;
}

void drawScene() {
  drawBird();
  drawPipe(0);
  drawPipe(1);
}

void eraseScene() {
  eraseBird();
  erasePipe(0);
  erasePipe(1);
}

void movePipes() {
  if (pipeFlag[0] == 1) pipePos[0] += pipeStep;
  if (pipeFlag[1] == 1) pipePos[1] += pipeStep;
  if (pipePos[0] >= spawnTravel && pipePos[0] <= spawnTravel + 1) {
    pipeFlag[1] = 1;
    pipePos[1] = enterTravel;
    genPipe(1);
  }
  if (pipePos[0] >= passTravel) {
    ++score;
    updateScore();
    pipeFlag[1] = 0;
    pipePos[0] = pipePos[1];
    gapPos[0] = gapPos[1];
  }
}

// What the game-over screen says of the record, below the score.
std::string recordLine(const RecordResult& record) {
  if (record.unreadable) return "Recordul nu poate fi citit.";
  if (record.unsaved) return "Recordul nu poate fi salvat.";
  if (record.beaten) return "Record nou! " + std::to_string(score);
  return "Record: " + std::to_string(record.best);
}

}  // namespace

void play() {
  resetGame();
  clearScreen();
  drawBorder();
  genPipe(0);
  updateScore();
  drawSidePanel();
  startPrompt();

  for (;;) {
    if (!handleKey()) return;
    drawScene();
    if (collision() == 1) {
      gameover();
      return;
    }
    sleepMs(tickMs);
    eraseScene();
    ++birdPos;
    if (birdPos > lowestBirdRow) {
      gameover();
      return;
    }
    movePipes();
  }
}

int collision() {
  bool inReach = pipePos[0] > hitTravel;
  bool outsideGap = birdPos < gapPos[0] || birdPos > gapPos[0] + gapHeight;
  return inReach && outsideGap ? 1 : 0;
}

// The screen comes at once; the record's line follows when the record is saved, which may
// wait on the disk or on another game's save. Nothing reads the keys while it waits: those
// typed meanwhile were typed before the line appears, and go too.
void gameover() {
  clearScreen();
  out << "\n";
  out << "\t\t--------------------------\n";
  out << "\t\t-------- AI PIERDUT :( -------\n";
  out << "\t\t--------------------------\n\n";
  out << "\t\tApasa orice tasta sa reajungi la meniu.";
  out << "\n\n";
  out << "\t\tScorul tau: " << score << "\n";
  showScreen();
  dropKeysFor(gameoverDeafMs);
  RecordResult record = saveRecord(score);
  out << "\t\t" << recordLine(record);
  dropKeysFor(0);
  readKey();
}

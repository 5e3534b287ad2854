// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// The console services the game is written against: all it sees of the console layer.

namespace console {

// Keystroke codes the game compares.
inline constexpr int spaceKey = 0x20;
inline constexpr int escapeKey = 0x1B;

// The border's medium-shade block, as the one byte the game writes for it.
inline constexpr char borderCell = '\xB1';

// Takes over the terminal the program runs in and runs the console services on it. Returns
// null when it did; otherwise, with nothing changed, why it could not, to be told to the
// player: standard input or output is not a terminal, or the terminal cannot place the cursor.
const char* openTerminal();

}  // namespace console

// A cell address, two signed 16-bit fields.
struct Coord {
  std::int16_t X;
  std::int16_t Y;
};

// The cell most recently asked for with gotoxy.
extern Coord CursorPosition;

// Text written here appears at the cursor; std::endl is a newline with a flush.
extern std::ostream out;

void gotoxy(int x, int y);
// Places the cursor at (x, y) and writes `text` there.
void writeAt(int x, int y, const char* text);
// A size of 0 stands for the usual 30 percent of a cell.
void setcursor(bool visible, unsigned long size);

// Blanks the whole screen and puts the cursor at (0, 0).
void clearScreen();
// Whether a keystroke is waiting; returns at once and consumes nothing. An Escape that came
// with nothing after it counts as waiting at once.
bool keyWaiting();
// Waits for one keystroke and returns its code, 0 to 255, without echo.
int readKey();
// As readKey, and a printable character is echoed at the cursor.
int readKeyEcho();
void sleepMs(int ms);

// Seeds the random numbers from the calendar time.
void seedRandom();
// A non-negative pseudo-random number.
int randomNumber();

// Ends the program with `status`, the last screen left standing.
[[noreturn]] void quit(int status);

// What a finished game's score did to the best score kept between runs.
struct RecordResult {
  // The best score before this game; 0 when there was none, or it could not be read.
  int best = 0;
  // The game's score beat it and is kept as the new best.
  bool beaten = false;
  // The record kept could not be read.
  bool unreadable = false;
  // A better score could not be kept, or there is nowhere to keep one.
  bool unsaved = false;

  bool operator==(const RecordResult&) const = default;
};

// Compares a finished game's score with the best kept between runs and keeps it if better.
RecordResult saveRecord(int score);

namespace console {
// The record is kept where the environment says from now on; until then, nowhere, so that
// tests never reach a player's record.
void keepRecordAsTheEnvironmentSays();
// The record file, empty when it is kept nowhere.
std::string recordPath();
}  // namespace console

#pragma once

#include <cstdint>
#include <ostream>

// The console services the game is written against.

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

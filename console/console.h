// SPDX-License-Identifier: MIT
// The console services the game is written against: all it sees of the console layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/units.h"

namespace console {

// Takes over the terminal the program runs in and runs the console services on it. Returns
// null when it did; otherwise, with nothing changed, why it could not, to be told to the
// player: standard input or output is not a terminal, or the terminal cannot place the cursor.
const char* openTerminal();

// Whether the system has a key that suspends the program, as Ctrl-Z does on POSIX.
bool canSuspend();

}  // namespace console

// A cell address, two signed 16-bit fields.
struct Coord {
  std::int16_t X;
  std::int16_t Y;
};

// The cell most recently asked for with gotoxy.
extern Coord CursorPosition;

// Text written here appears at the cursor: strings, single characters and whole numbers in
// decimal, as a stream writes them.
class ScreenText {
 public:
  ScreenText& operator<<(std::string_view text);
  ScreenText& operator<<(char c);
  ScreenText& operator<<(int number);
};
extern ScreenText out;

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
// Makes the terminal show what has been drawn now, before the next wait would.
void showScreen();
// What a screen reader hears of the screen in place of all its text, until the screen is next
// cleared: in play, the score alone, not the moving playfield. Only the browser's page has a
// screen reader's view of the screen; elsewhere nothing hears it.
void speakInstead(std::string_view text);
// Drops the keystrokes typed so far, and those typed in the next `ms` milliseconds: taps meant
// for a screen that has just gone do not close the one that came instead. A time still to run
// from an earlier call is never cut short.
void dropKeysFor(int ms);

// Seeds the random numbers from the calendar time.
void seedRandom();
// A non-negative pseudo-random number.
int randomNumber();

// Ends the program with `status`, the last screen left standing.
[[noreturn]] void quit(int status);

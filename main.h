// SPDX-License-Identifier: MIT
// The front end: program start, the main menu, the instructions screen and the command line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The instructions screen; returns after one keystroke.
void instructions();
// Draws the main menu once and acts on one keystroke.
void menu();
// Start-up, then the menu for ever; choice 3 ends the program.
[[noreturn]] void run();
// What the program says instead of starting the game: its texts for standard output and
// standard error, and the status to end with.
struct Answer {
  int status = 0;
  std::string output = {};
  std::string errors = {};
};
// Acts on the program's arguments: --help and --version answer on standard output, anything
// else is refused on standard error. None when the game is to start.
std::optional<Answer> commandLine(int argc, const char* const argv[]);
// Writes the answer's texts to `output` and `errors`: the status to end with, 1 when the output
// cannot be written.
int tell(const Answer& answer, std::FILE* output, std::FILE* errors);

// SPDX-License-Identifier: MIT
// The front end: program start, the main menu, the instructions screen and the command line.
#pragma once

#include <optional>
#include <ostream>

// The instructions screen; returns after one keystroke.
void instructions();
// Draws the main menu once and acts on one keystroke.
void menu();
// Start-up, then the menu for ever; choice 3 ends the program.
[[noreturn]] void run();
// Acts on the program's arguments: --help and --version write to `output`, anything else is
// refused on `errors`. The status to end with, or none when the game is to start.
std::optional<int> commandLine(int argc, const char* const argv[], std::ostream& output,
                               std::ostream& errors);

#pragma once

// The instructions screen; returns after one keystroke.
void instructions();
// Draws the main menu once and acts on one keystroke.
void menu();
// Start-up, then the menu for ever; choice 3 ends the program.
[[noreturn]] void run();

// SPDX-License-Identifier: MIT
// Reading a presented frame the way a player looks at the screen.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"
#include "support/texts.h"
#include "support/virtual_terminal.h"

// The row of the bird's upper line, or -1 when no bird is drawn.
inline int birdRow(const console::Screen& screen) {
  for (int y = 1; y + 1 < screen.rows(); ++y) {
    if (screen.text(2, y, 5) == birdTop && screen.text(2, y + 1, 6) == birdBottom) return y;
  }
  return -1;
}

// The left columns of the pipes drawn in the playfield, left to right.
inline std::vector<int> pipeColumns(const console::Screen& screen) {
  std::vector<int> columns;
  for (int x = 1; x <= 67; ++x) {
    for (int y = 1; y <= 34; ++y) {
      if (screen.text(x, y, 3) == "###" && (x == 1 || screen.at(x - 1, y) != '#')) {
        columns.push_back(x);
        break;
      }
    }
  }
  return columns;
}

inline bool shows(const console::Screen& screen, const std::string& text) {
  for (int y = 0; y < screen.rows(); ++y) {
    if (screen.row(y).find(text) != std::string::npos) return true;
  }
  return false;
}

// The main menu: its title, and its prompt with nothing typed after it.
inline bool isMenu(const console::Screen& screen) {
  return screen.text(10, 6, 28) == " |      VELMORINTAS       | " &&
         screen.text(10, 13, 23) == menuPrompt + " ";
}

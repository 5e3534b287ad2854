// SPDX-License-Identifier: MIT
// The screen the console services draw into, and the sizes the game is drawn for.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/units.h"

namespace console {

// The smallest screen the game is drawn for.
inline constexpr int minCols = 131;
inline constexpr int minRows = 36;
// The largest grid kept, whatever size the window reports: a whole 4K monitor in cells of 7.5 by
// 8.4 pixels, smaller than anyone reads, at 128 KB a copy. A larger window shows the game in
// its top-left corner, as any window larger than the game does.
inline constexpr int maxCols = 512;
inline constexpr int maxRows = 256;

// What the console shows: a grid of one-byte cells and a cursor, written with the console's
// rules. Text goes in at the cursor and moves it right; a newline goes to the first column of
// the next row and scrolls at the bottom; a tab goes to the next multiple of 8. Writing the
// last column leaves the cursor just past it, and only the next character wraps, so the last
// cell of the screen can be written without scrolling.
class Screen {
 public:
  explicit Screen(int cols = minCols, int rows = minRows);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int cursorX() const { return x_; }
  int cursorY() const { return y_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The cursor's height in percent of a cell, where the console can set it.
  unsigned long cursorSize() const { return cursorSize_; }

  char at(int x, int y) const { return cells_[index(x, y)]; }
  std::string row(int y) const;
  std::string text(int x, int y, int length) const;
  bool operator==(const Screen& other) const = default;

  // A cell outside the grid is refused and the cursor stays where it is.
  void moveTo(int x, int y);
  void put(char c);
  void put(const std::string& text);
  void clear();
  // Sets one cell, leaving the cursor alone.
  void set(int x, int y, char c) { cells_[index(x, y)] = c; }
  void setCursorVisible(bool visible) { cursorVisible_ = visible; }
  void setCursorSize(unsigned long size) { cursorSize_ = size; }
  // What a screen reader hears of the screen in place of its text, until it is cleared.
  void speakInstead(std::string_view text) { spokenInstead_ = text; }
  // What a screen reader hears of the screen: what was given in place of its text, or else the
  // text, row by row, each without the spaces around it and blank rows left out. The border's
  // shade says nothing, and is left out.
  std::string spokenText() const;
  // Whether the screen is heard by what was given in place of its text: one that moves.
  bool spokenInstead() const { return !spokenInstead_.empty(); }
  // Keeps what fits of the old contents.
  void resize(int cols, int rows);

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(x);
  }
  void newline();

  int cols_;
  int rows_;
  std::vector<char> cells_;
  int x_ = 0;
  int y_ = 0;
  bool cursorVisible_ = true;
  unsigned long cursorSize_ = 25;
  std::string spokenInstead_;
};

// Calls `cell(x, y)` for every cell, row by row, that `next` has other than `shown`, within the
// size both have.
template <typename Cell>
void forEachChange(const Screen& shown, const Screen& next, Cell cell) {
  int cols = std::min(shown.cols(), next.cols());
  int rows = std::min(shown.rows(), next.rows());
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      if (shown.at(x, y) != next.at(x, y)) cell(x, y);
    }
  }
}

}  // namespace console

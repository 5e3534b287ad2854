// SPDX-License-Identifier: MIT
// The screen the console services draw into: cells, cursor and text as a terminal takes it.
#include "console/screen.h"

#include <algorithm>

namespace console {

namespace {
constexpr int tabWidth = 8;
}

Screen::Screen(int cols, int rows)
    : cols_(cols),
      rows_(rows),
      cells_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), ' ') {}

std::string Screen::row(int y) const {
  return text(0, y, cols_);
}

// Cells are stored row after row, so the length is cut at the row's end to keep the next row's
// cells out. The start is not checked: x and y must lie in the grid.
std::string Screen::text(int x, int y, int length) const {
  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(index(x, y));
  return std::string(first, first + std::min(length, cols_ - x));
}

void Screen::moveTo(int x, int y) {
  if (x < 0 || x >= cols_ || y < 0 || y >= rows_) return;
  x_ = x;
  y_ = y;
}

void Screen::put(char c) {
  switch (c) {
    case '\n': newline(); return;
    case '\r': x_ = 0; return;
    // From column 3 this goes to 8, and from 8 to 16. Stopping at cols_ leaves the cursor just
    // past the row, so the next character wraps.
    case '\t': x_ = std::min(cols_, (x_ / tabWidth + 1) * tabWidth); return;
    default: break;
  }
  if (x_ >= cols_) newline();
  cells_[index(x_, y_)] = c;
  ++x_;
}

void Screen::put(const std::string& text) {
  for (char c : text) put(c);
}

std::string Screen::spokenText() const {
  if (!spokenInstead_.empty()) return spokenInstead_;
  std::string spoken;
  for (int y = 0; y < rows_; ++y) {
    std::string line;
    for (int x = 0; x < cols_; ++x) {
      char32_t shown = shownCharacter(at(x, y));
      if (shown != borderShade) line += static_cast<char>(shown);
    }
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (!spoken.empty()) spoken += '\n';
    spoken.append(line, first, line.find_last_not_of(' ') + 1 - first);
  }
  return spoken;
}

void Screen::clear() {
  // The spoken replacement goes with the text it stood for; the cursor's visibility and size stay
  // as set.
  spokenInstead_.clear();
  std::fill(cells_.begin(), cells_.end(), ' ');
  x_ = 0;
  y_ = 0;
}

void Screen::resize(int cols, int rows) {
  // A cell's index depends on the row width, so the old contents are copied by coordinates into a
  // second grid.
  Screen resized(cols, rows);
  for (int y = 0; y < std::min(rows, rows_); ++y) {
    for (int x = 0; x < std::min(cols, cols_); ++x) resized.cells_[resized.index(x, y)] = at(x, y);
  }
  resized.x_ = std::min(x_, cols - 1);
  resized.y_ = std::min(y_, rows - 1);
  resized.cursorVisible_ = cursorVisible_;
  resized.cursorSize_ = cursorSize_;
  resized.spokenInstead_ = spokenInstead_;
  *this = std::move(resized);
}

void Screen::newline() {
  x_ = 0;
  if (y_ + 1 < rows_) {
    ++y_;
    return;
  }
  // Every row moves up by one and the top row is lost. The cursor stays on the last row, now
  // blank.
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), ' ');
}

}  // namespace console

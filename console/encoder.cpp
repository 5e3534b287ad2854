#include "console/encoder.h"

#include <algorithm>

#include "console/sequences.h"

namespace console {

namespace {

std::string move(int count, char final) {
  std::string out = seq::csi;
  if (count != 1) out += std::to_string(count);
  return out + final;
}

std::string absoluteMove(int x, int y) {
  std::string out = seq::csi;
  if (x == 0 && y == 0) return out + seq::cursorPosition;
  out += std::to_string(y + 1);
  if (x != 0) out += ';' + std::to_string(x + 1);
  return out + seq::cursorPosition;
}

const std::string& shortest(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// Changed cells outnumber the ones left to draw after clearing: clearing is cheaper.
bool clearingPays(const Screen& shown, const Screen& next, int cols, int rows) {
  int changed = 0;
  int drawn = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      changed += shown.at(x, y) != next.at(x, y);
      drawn += next.at(x, y) != ' ';
    }
  }
  return changed > drawn;
}

}  // namespace

std::string encodeCell(char c) {
  if (c == borderCell) return seq::shadeUtf8;
  if (c < 0x20 || c > 0x7E) return "?";
  return std::string(1, c);
}

Encoder::Encoder(int cols, int rows) : cols_(cols), rows_(rows), shown_(cols, rows) {}

void Encoder::invalidate() {
  valid_ = false;
}

void Encoder::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  shown_ = Screen(cols, rows);
  invalidate();
}

std::string Encoder::frame(const Screen& next) {
  std::string out = body(next);
  if (out.empty()) return out;
  return seq::syncBegin + out + seq::syncEnd;
}

std::string Encoder::body(const Screen& next) {
  std::string out;
  int cols = std::min(cols_, next.cols());
  int rows = std::min(rows_, next.rows());
  if (!valid_ || clearingPays(shown_, next, cols, rows)) {
    out = std::string(seq::home) + seq::clearAll;
    shown_ = Screen(cols_, rows_);
    cursorX_ = cursorY_ = 0;
    valid_ = true;
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      if (shown_.at(x, y) == next.at(x, y)) continue;
      moveTo(out, x, y);
      writeCell(out, x, y, next.at(x, y));
    }
  }
  if (next.cursorVisible()) {
    moveTo(out, std::min(next.cursorX(), cols_ - 1), std::min(next.cursorY(), rows_ - 1));
  }
  if (next.cursorVisible() != cursorShown_) {
    out += next.cursorVisible() ? seq::showCursor : seq::hideCursor;
    cursorShown_ = next.cursorVisible();
  }
  return out;
}

std::string Encoder::parkBelow(const Screen& last) {
  int rows = std::min(rows_, last.rows());
  int below = 0;
  for (int y = 0; y < rows; ++y) {
    if (last.row(y).find_first_not_of(' ') != std::string::npos) below = y + 1;
  }
  std::string out;
  if (below < rows) {
    moveTo(out, 0, below);
  } else {
    moveTo(out, 0, rows - 1);
    out += '\n';
    cursorX_ = cursorY_ = -1;
  }
  return out;
}

// Picks the shortest way there: an absolute move, or relative moves, where rewriting the
// cells the cursor passes over also counts as a move.
void Encoder::moveTo(std::string& out, int x, int y) {
  if (x == cursorX_ && y == cursorY_) return;
  std::string absolute = absoluteMove(x, y);
  out += cursorX_ < 0 ? absolute : shortest(absolute, relativeMove(x, y));
  cursorX_ = x;
  cursorY_ = y;
}

std::string Encoder::relativeMove(int x, int y) const {
  std::string vertical;
  int dy = y - cursorY_;
  if (dy > 0)
    vertical = shortest(std::string(static_cast<std::size_t>(dy), '\n'), move(dy, seq::cursorDown));
  if (dy < 0) vertical = move(-dy, seq::cursorUp);

  std::string horizontal;
  int dx = x - cursorX_;
  if (dx > 0) horizontal = shortest(move(dx, seq::cursorForward), cells(y, cursorX_, x));
  if (dx < 0) {
    std::string fromLeft =
        "\r" + (x == 0 ? "" : shortest(move(x, seq::cursorForward), cells(y, 0, x)));
    horizontal = shortest(move(-dx, seq::cursorBack), fromLeft);
  }
  return vertical + horizontal;
}

// What the terminal already shows from column `from` up to `to`, to be written again.
std::string Encoder::cells(int y, int from, int to) const {
  std::string out;
  for (int x = from; x < to; ++x) out += encodeCell(shown_.at(x, y));
  return out;
}

void Encoder::writeCell(std::string& out, int x, int y, char c) {
  out += encodeCell(c);
  shown_.set(x, y, c);
  ++cursorX_;
  // With wrapping off the cursor sticks at the last column; let the next move be absolute.
  if (cursorX_ >= cols_) cursorX_ = cursorY_ = -1;
}

}  // namespace console

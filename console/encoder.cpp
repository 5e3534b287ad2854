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

// A cell other than the border, as sent to the terminal.
char plainCell(char c) {
  return c < 0x20 || c > 0x7E ? '?' : c;
}

}  // namespace

Encoder::Encoder(int cols, int rows, bool utf8, bool lineFeedMovesDown)
    : cols_(cols),
      rows_(rows),
      utf8_(utf8),
      lineFeedMovesDown_(lineFeedMovesDown),
      shown_(cols, rows) {}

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
  useLineDrawing(out, false);
  if (next.cursorVisible() != cursorShown_) {
    out += next.cursorVisible() ? seq::showCursor : seq::hideCursor;
    cursorShown_ = next.cursorVisible();
  }
  return out;
}

int rowBelowText(const Screen& last, int rows) {
  int below = 0;
  for (int y = 0; y < std::min(rows, last.rows()); ++y) {
    if (last.row(y).find_first_not_of(' ') != std::string::npos) below = y + 1;
  }
  return below;
}

std::string parkingBytes(int row, int rows) {
  if (row < rows) return absoluteMove(0, row);
  return absoluteMove(0, rows - 1) + '\n';
}

void Encoder::useLineDrawing(std::string& out, bool on) {
  if (lineDrawing_ == on) return;
  out += on ? seq::lineDrawing : seq::ascii;
  lineDrawing_ = on;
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
  if (dy > 0) {
    vertical = move(dy, seq::cursorDown);
    if (lineFeedMovesDown_)
      vertical = shortest(std::string(static_cast<std::size_t>(dy), '\n'), vertical);
  }
  if (dy < 0) vertical = move(-dy, seq::cursorUp);

  // Moving forward by writing again what the terminal already shows, where that is shorter.
  auto forward = [&](int from, int to) {
    std::string step = move(to - from, seq::cursorForward);
    std::optional<std::string> rewrite = cells(y, from, to);
    return rewrite ? shortest(step, *rewrite) : step;
  };
  std::string horizontal;
  int dx = x - cursorX_;
  if (dx > 0) horizontal = forward(cursorX_, x);
  if (dx < 0) {
    std::string fromLeft = "\r";
    if (x > 0) fromLeft += forward(0, x);
    horizontal = shortest(move(-dx, seq::cursorBack), fromLeft);
  }
  return vertical + horizontal;
}

// What the terminal already shows from column `from` up to `to`, to be written again; none
// where that would need a change of character set.
std::optional<std::string> Encoder::cells(int y, int from, int to) const {
  std::string out;
  for (int x = from; x < to; ++x) {
    char c = shown_.at(x, y);
    if (c == borderCell && utf8_) {
      out += seq::shadeUtf8;
    } else if ((c == borderCell) != lineDrawing_) {
      return std::nullopt;
    } else {
      out += c == borderCell ? seq::shadeLineDrawing : plainCell(c);
    }
  }
  return out;
}

void Encoder::writeCell(std::string& out, int x, int y, char c) {
  if (c == borderCell && utf8_) {
    out += seq::shadeUtf8;
  } else {
    useLineDrawing(out, c == borderCell);
    out += c == borderCell ? seq::shadeLineDrawing : plainCell(c);
  }
  shown_.set(x, y, c);
  ++cursorX_;
  // With wrapping off the cursor sticks at the last column; let the next move be absolute.
  if (cursorX_ >= cols_) cursorX_ = cursorY_ = -1;
}

}  // namespace console

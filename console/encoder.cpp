// SPDX-License-Identifier: MIT
// The encoder: frames as the fewest terminal bytes, one synchronized write each.
#include "console/encoder.h"

#include <algorithm>
#include <vector>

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
bool clearingPays(const Screen& shown, const Screen& next) {
  int changed = 0;
  forEachChange(shown, next, [&](int, int) { ++changed; });
  int drawn = 0;
  int cols = std::min(shown.cols(), next.cols());
  int rows = std::min(shown.rows(), next.rows());
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) drawn += next.at(x, y) != ' ';
  }
  return changed > drawn;
}

// The farthest sideways a copied rectangle is looked for, in columns either way.
constexpr int maxShift = 4;

}  // namespace

Encoder::Encoder(int cols, int rows, TerminalTraits traits)
    : utf8_(traits.utf8), lineFeedMovesDown_(traits.lineFeedMovesDown), shown_(cols, rows) {}

void Encoder::invalidate() {
  valid_ = false;
}

void Encoder::resize(int cols, int rows) {
  shown_ = Screen(cols, rows);
  invalidate();
}

std::string Encoder::frame(const Screen& next) {
  std::string out = body(next);
  if (out.empty()) return out;
  return seq::syncBegin + out + seq::syncEnd;
}

// ---- Rectangle copies -------------------------------------------------------------------------
//
// Why: every tick the pipes slide two columns left, which as cell changes is some 550 bytes; a
// terminal that copies rectangles (DECCRA: xterm and other VT420 descendants that list
// rectangular editing) moves them with one sequence and takes only the few cells still
// different. Measured on the recorded game (BENCHMARKS.md): 65 bytes a frame at the median
// against 552, so a link of 5 kbit/s keeps the pace where 44 kbit/s are needed without. To take
// them out: drop setRectangleCopy and everything from here to copyRectangle, let body() be
// cellChanges(), and the device no longer reads the attributes reply for them; every other
// terminal already gets the frames so.

// With a rectangle worth copying, the frame is made both ways and the shorter sent.
std::string Encoder::body(const Screen& next) {
  std::optional<Copy> copy;
  if (rectangleCopy_ && valid_) copy = bestCopy(next);
  if (!copy) return cellChanges(next);
  Encoder copied = *this;
  std::string viaCopy = copied.copyRectangle(*copy);
  viaCopy += copied.cellChanges(next);
  std::string plain = cellChanges(next);
  if (viaCopy.size() >= plain.size()) return plain;
  *this = std::move(copied);
  return viaCopy;
}

std::string Encoder::cellChanges(const Screen& next) {
  std::string out;
  if (!valid_ || clearingPays(shown_, next)) {
    out = std::string(seq::home) + seq::clearAll;
    shown_.clear();
    cursorX_ = cursorY_ = 0;
    valid_ = true;
  }
  forEachChange(shown_, next, [&](int x, int y) {
    moveTo(out, x, y);
    writeCell(out, x, y, next.at(x, y));
  });
  if (next.cursorVisible()) {
    moveTo(out, std::min(next.cursorX(), shown_.cols() - 1),
           std::min(next.cursorY(), shown_.rows() - 1));
  }
  useLineDrawing(out, false);
  if (next.cursorVisible() != cursorShown_) {
    out += next.cursorVisible() ? seq::showCursor : seq::hideCursor;
    cursorShown_ = next.cursorVisible();
  }
  return out;
}

// The band of rows and span of columns that, copied from `shift` columns aside, sets right the
// most cells beyond those it spoils: the largest sum over any rectangle of +1 where the copy
// brings what the frame wants and -1 where it spoils a cell already right. None when no copy
// gains a cell.
std::optional<Encoder::Copy> Encoder::bestCopy(const Screen& next) const {
  BestCopy best;
  for (const Candidate& candidate : copyCandidates(next)) {
    if (candidate.cells <= best.gain) break;  // none gains more than the cells it sets right
    bestRectangleIn(next, candidate, best);
  }
  return best.copy;
}

// What copying the cell `shift` columns aside to (x, y) does: +1 where it brings the cell the
// frame wants, -1 where it spoils one the terminal already shows right, 0 otherwise.
int Encoder::copyGain(const Screen& next, int x, int y, int shift) const {
  char wanted = next.at(x, y);
  return int{shown_.at(x, y) != wanted} - int{shown_.at(x + shift, y) != wanted};
}

// Each shift that sets a cell right, with how many it does and the smallest box around them;
// those setting most right first.
std::vector<Encoder::Candidate> Encoder::copyCandidates(const Screen& next) const {
  std::vector<Candidate> candidates;
  for (int shift = -maxShift; shift <= maxShift; ++shift) {
    if (shift == 0) continue;
    Candidate c = candidateFor(next, shift);
    if (c.cells > 0) candidates.push_back(c);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.cells > b.cells; });
  return candidates;
}

Encoder::Candidate Encoder::candidateFor(const Screen& next, int shift) const {
  int cols = std::min(shown_.cols(), next.cols());
  int rows = std::min(shown_.rows(), next.rows());
  Candidate c{shift, 0, rows, cols, -1, -1};
  // Only destination columns whose source is on the screen.
  int from = std::max(0, -shift);
  int to = std::min(cols, cols - shift);
  for (int y = 0; y < rows; ++y) {
    for (int x = from; x < to; ++x) {
      if (copyGain(next, x, y, shift) <= 0) continue;
      ++c.cells;
      c.top = std::min(c.top, y);
      c.bottom = y;
      c.left = std::min(c.left, x);
      c.right = std::max(c.right, x);
    }
  }
  return c;
}

// The rectangle in the candidate's box with the largest gain, kept when it beats `best`: every
// band of rows, and in each the best span of columns by the largest running sum.
void Encoder::bestRectangleIn(const Screen& next, const Candidate& c, BestCopy& best) const {
  int width = c.right - c.left + 1;
  std::vector<int> gain(static_cast<std::size_t>(width) *
                        static_cast<std::size_t>(c.bottom - c.top + 1));
  auto index = [&](int x, int y) {
    return static_cast<std::size_t>(y - c.top) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x - c.left);
  };
  for (int y = c.top; y <= c.bottom; ++y) {
    for (int x = c.left; x <= c.right; ++x) gain[index(x, y)] = copyGain(next, x, y, c.shift);
  }
  std::vector<int> columnGain(static_cast<std::size_t>(width));
  for (int top = c.top; top <= c.bottom; ++top) {
    std::fill(columnGain.begin(), columnGain.end(), 0);
    for (int bottom = top; bottom <= c.bottom; ++bottom) {
      int run = 0;
      int runStart = c.left;
      for (int x = c.left; x <= c.right; ++x) {
        int& column = columnGain[static_cast<std::size_t>(x - c.left)];
        column += gain[index(x, bottom)];
        if (run <= 0) {
          run = 0;
          runStart = x;
        }
        run += column;
        if (run > best.gain) {
          best.gain = run;
          best.copy = Copy{top, runStart, bottom, x, c.shift};
        }
      }
    }
  }
}

// DECCRA, both pages left to their default, the first. The terminal copies as if from a
// snapshot of the source, so source and destination may overlap; the cursor stays put.
std::string Encoder::copyRectangle(const Copy& copy) {
  std::string out = seq::csi;
  for (int n : {copy.top, copy.left + copy.shift, copy.bottom, copy.right + copy.shift}) {
    out += std::to_string(n + 1) + ';';
  }
  out +=
      ';' + std::to_string(copy.top + 1) + ';' + std::to_string(copy.left + 1) + seq::copyRectangle;
  int width = copy.right - copy.left + 1;
  for (int y = copy.top; y <= copy.bottom; ++y) {
    std::string source = shown_.text(copy.left + copy.shift, y, width);
    for (int i = 0; i < width; ++i)
      shown_.set(copy.left + i, y, source[static_cast<std::size_t>(i)]);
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

std::string exitRowBytes(int row, int rows) {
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
    if (needsLineDrawing(c) != lineDrawing_) return std::nullopt;
    appendCell(out, c);
  }
  return out;
}

// Where the terminal takes no UTF-8, the border's shade is in its line-drawing set.
bool Encoder::needsLineDrawing(char c) const {
  return c == borderCell && !utf8_;
}

// The bytes that show a cell, in the character set needsLineDrawing says.
void Encoder::appendCell(std::string& out, char c) const {
  char32_t shown = shownCharacter(c);
  if (shown != borderShade) {
    out += static_cast<char>(shown);
  } else if (utf8_) {
    out += seq::shadeUtf8;
  } else {
    out += seq::shadeLineDrawing;
  }
}

void Encoder::writeCell(std::string& out, int x, int y, char c) {
  useLineDrawing(out, needsLineDrawing(c));
  appendCell(out, c);
  shown_.set(x, y, c);
  ++cursorX_;
  // With wrapping off the cursor sticks at the last column; let the next move be absolute.
  if (cursorX_ >= shown_.cols()) cursorX_ = cursorY_ = -1;
}

}  // namespace console

#pragma once

#include <optional>
#include <string>

#include "console/screen.h"

namespace console {

// Turns a screen into the bytes that make the terminal show it, sending only the cells that
// changed since the last frame. Keeps its own copy of what the terminal shows and where its
// cursor stands. Expects a terminal with line wrapping off and output post-processing off, so
// that a line feed moves straight down, where `lineFeedMovesDown`. The border is sent as U+2592
// in UTF-8, or where the terminal does not take UTF-8, as the same shade from its line-drawing
// character set.
class Encoder {
 public:
  Encoder(int cols, int rows, bool utf8 = true, bool lineFeedMovesDown = true);

  // The terminal's contents are unknown (start, resize, resume): the next frame repaints all.
  void invalidate();
  void resize(int cols, int rows);
  // The bytes for one frame, wrapped in synchronized output; empty when nothing changed.
  std::string frame(const Screen& next);

 private:
  std::string body(const Screen& next);
  void moveTo(std::string& out, int x, int y);
  std::string relativeMove(int x, int y) const;
  std::optional<std::string> cells(int y, int from, int to) const;
  void writeCell(std::string& out, int x, int y, char c);
  void useLineDrawing(std::string& out, bool on);

  int cols_;
  int rows_;
  bool utf8_;
  bool lineFeedMovesDown_;
  bool lineDrawing_ = false;
  Screen shown_;
  bool valid_ = false;
  int cursorX_ = -1;  // -1: not known
  int cursorY_ = -1;
  bool cursorShown_ = false;
};

// The row below the last row with text on a terminal `rows` high, where whatever comes after
// the program writes under what it leaves; `rows` when the text reaches the last row.
int rowBelowText(const Screen& last, int rows);
// The bytes that put the cursor at the start of `row` on a terminal `rows` high, or on a new
// line below the last row when `row` is `rows`.
std::string parkingBytes(int row, int rows);

}  // namespace console

// SPDX-License-Identifier: MIT
// The encoder: frames as terminal sequences, sending only what changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"

namespace console {

// What the encoder may count on in the terminal it writes to.
struct TerminalTraits {
  // The terminal takes UTF-8; the border's shade is otherwise sent from its line-drawing set.
  bool utf8 = true;
  // A line feed moves straight down: output post-processing is off.
  bool lineFeedMovesDown = true;
};

// Turns a screen into the bytes that make the terminal show it, sending only the cells that
// changed since the last frame. Keeps its own copy of what the terminal shows and where its
// cursor stands. Expects a terminal with line wrapping off and output post-processing off, so
// that a line feed moves straight down, where `lineFeedMovesDown`. The border is sent as U+2592
// in UTF-8, or where the terminal does not take UTF-8, as the same shade from its line-drawing
// character set. Where the terminal copies rectangles of its screen (DECCRA), and it is told so,
// a frame whose content moved sideways, as the pipes do every tick, may copy that part first and
// then send only the cells still different, when that costs fewer bytes.
class Encoder {
 public:
  explicit Encoder(int cols, int rows, TerminalTraits traits = {});

  // Whether the terminal copies rectangles: its device attributes list rectangular editing.
  void setRectangleCopy(bool on) { rectangleCopy_ = on; }

  // The terminal's contents are unknown (start, resize, resume): the next frame repaints all.
  void invalidate();
  void resize(int cols, int rows);
  // The bytes for one frame, wrapped in synchronized output; empty when nothing changed.
  std::string frame(const Screen& next);

 private:
  // A rectangle of the screen to be copied from `shift` columns to its right (to its left where
  // negative), in cells counted from 0.
  struct Copy {
    int top, left, bottom, right, shift;
  };

  std::string body(const Screen& next);
  std::string cellChanges(const Screen& next);
  // A shift worth trying: the cells copying from it sets right, and the smallest box around
  // them, in which its best rectangle lies.
  struct Candidate {
    int shift, cells, top, left, bottom, right;
  };
  // The best copy found so far and what it gains.
  struct BestCopy {
    std::optional<Copy> copy;
    int gain = 0;
  };

  std::optional<Copy> bestCopy(const Screen& next) const;
  int copyGain(const Screen& next, int x, int y, int shift) const;
  std::vector<Candidate> copyCandidates(const Screen& next) const;
  Candidate candidateFor(const Screen& next, int shift) const;
  void bestRectangleIn(const Screen& next, const Candidate& candidate, BestCopy& best) const;
  std::string copyRectangle(const Copy& copy);
  void moveTo(std::string& out, int x, int y);
  std::string relativeMove(int x, int y) const;
  std::optional<std::string> cells(int y, int from, int to) const;
  bool needsLineDrawing(char c) const;
  void appendCell(std::string& out, char c) const;
  void writeCell(std::string& out, int x, int y, char c);
  void useLineDrawing(std::string& out, bool on);

  bool utf8_;
  bool lineFeedMovesDown_;
  bool lineDrawing_ = false;
  bool rectangleCopy_ = false;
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
std::string exitRowBytes(int row, int rows);

}  // namespace console

// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace console {

// A blocking read with no scripted keystroke left: a test would wait for ever.
struct InputExhausted {};

// The program asked to end.
struct ProgramExit {
  int status;
};

// A terminal for tests: scripted keystrokes due at virtual times, a clock that waits move
// forward without sleeping, chosen random numbers, and every presented frame kept.
class VirtualTerminal : public Terminal {
 public:
  struct Frame {
    Screen screen;
    Millis time;
  };

  // Attaches itself to the console services; the next one attached takes its place.
  explicit VirtualTerminal(int cols = minCols, int rows = minRows);
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  // The terminal receives `bytes` at virtual time `at`.
  void type(Millis at, const std::string& bytes);
  // The next calls for a random number return these, in order; after them, zeros.
  void chooseRandom(std::initializer_list<int> values);
  // Keep only the most recent frame, for long runs.
  void keepLastFrameOnly() { keepAll_ = false; }

  const std::vector<Frame>& frames() const { return frames_; }
  // What the console services show now, drawn or not.
  const Screen& showing();
  bool seeded() const { return seeded_; }

  Millis now() override { return clock_; }
  void present(const Screen& screen) override;
  std::optional<Size> waitInput(Millis until, KeyQueue& keys) override;
  std::optional<Size> takeKeys(KeyQueue& keys) override;
  void seedRandom() override { seeded_ = true; }
  int random() override;
  [[noreturn]] void exit(const Screen& screen, int status) override;

 private:
  static void queue(const std::vector<Decoded>& decoded, KeyQueue& keys);

  Millis clock_ = 0;
  KeyDecoder decoder_;
  std::multimap<Millis, std::string> script_;
  std::deque<int> randoms_;
  std::vector<Frame> frames_;
  bool keepAll_ = true;
  bool seeded_ = false;
};

}  // namespace console

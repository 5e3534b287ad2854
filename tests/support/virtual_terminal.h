// SPDX-License-Identifier: MIT
// The virtual terminal the unit tests drive: the game's own device on a scripted system.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/device.h"
#include "support/fake_system.h"

namespace console {

// Frames as the device shows them, each with its time, and the messages shown instead of them.
class FrameLog : public Display {
 public:
  struct Frame {
    Screen screen;
    Millis time;
  };

  explicit FrameLog(System& system) : system_(system) {}

  void show(const Screen& frame) override;
  void forget() override {}
  void resize(Size) override {}
  void message(const std::string& text) override { messages.push_back(text); }

  std::vector<Frame> frames;
  std::vector<std::string> messages;
  bool keepAll = true;

 private:
  System& system_;
};

// The scripted system and the frame log a virtual terminal's device runs on; a base of its
// own so that both are made before the device.
struct VirtualParts {
  explicit VirtualParts(Size window) : system(window), log(system) {}
  FakeSystem system;
  FrameLog log;
};

// A terminal for tests: the device the game ships with, on a scripted system whose clock moves
// forward without sleeping; keys typed at virtual times, chosen random numbers, and every
// presented frame kept.
class VirtualTerminal : private VirtualParts, public Device {
 public:
  using Frame = FrameLog::Frame;

  // Attaches itself to the console services; the next one attached takes its place.
  explicit VirtualTerminal(int cols = minCols, int rows = minRows);
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  // The terminal receives `bytes` at virtual time `at`.
  void type(Millis at, const std::string& bytes) { system.type(at, bytes); }
  // At virtual time `at`, the window becomes `window` big.
  void resizeWindow(Millis at, Size window) { system.resize(at, window); }
  // The next calls for a random number return these, in order; after them, zeros.
  void chooseRandom(std::initializer_list<int> values);
  // Keep only the most recent frame, for long runs.
  void keepLastFrameOnly() { log.keepAll = false; }

  const std::vector<Frame>& frames() const { return log.frames; }
  // What the device showed instead of frames: a window too small.
  const std::vector<std::string>& messages() const { return log.messages; }
  // What the console services show now, drawn or not.
  const Screen& showing();
  bool seeded() const { return seeded_; }

  void seedRandom() override { seeded_ = true; }
  int random() override;

 private:
  std::deque<int> randoms_;
  bool seeded_ = false;
};

}  // namespace console

// SPDX-License-Identifier: MIT
// A system part played by a script, with a clock that waits move forward.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/device.h"

namespace console {

// A blocking read with no scripted keystroke left: a test would wait for ever.
struct InputExhausted {};

// The program asked to end.
struct ProgramExit {
  int status;
};

}  // namespace console

// The system part of a real terminal, played by a script: what each wait brings and when,
// sizes the window takes, and a clock that waits move forward without sleeping. Records what
// the device sends and the row the cursor is to leave on.
class FakeSystem : public console::System {
 public:
  explicit FakeSystem(console::Size window) : window_(window) {}

  // At `at`, a wait brings `bytes`.
  void type(console::Millis at, const std::string& bytes) {
    console::WaitResult result;
    result.bytes = bytes;
    add({at, result, std::nullopt});
  }
  // At `at`, a wait brings keys a console decoded itself.
  void keystrokes(console::Millis at, std::vector<int> codes) {
    console::WaitResult result;
    result.keystrokes = std::move(codes);
    add({at, result, std::nullopt});
  }
  // At `at`, the window becomes `window` big.
  void resize(console::Millis at, console::Size window) {
    console::WaitResult result;
    result.resized = true;
    add({at, result, window});
  }
  // At `at`, the program is back from a suspension.
  void resume(console::Millis at) {
    console::WaitResult result;
    result.resumed = true;
    add({at, result, std::nullopt});
  }

  struct Sent {
    console::Millis at;
    std::string bytes;
  };
  std::vector<Sent> log;  // every send, with its time
  std::string sent;       // all of it together
  std::string exitRow;
  std::vector<int> signalKeys;
  // How long each wait and each send takes on the clock besides any waiting: what the calls to
  // a console cost, and a wait's lateness.
  console::Millis callCost = 0;

  console::Millis now() override { return clock_; }
  console::Size size() override { return window_; }
  console::WaitResult wait(console::Millis until) override {
    // A program that waits this often without the clock moving would never end.
    if (++waits_ > 10'000'000) throw console::InputExhausted{};
    if (script_.empty() || script_.front().at > until) {
      if (until == console::never) throw console::InputExhausted{};
      clock_ = std::max(clock_, until) + callCost;
      return {};
    }
    Event event = script_.front();
    script_.pop_front();
    clock_ = std::max(clock_, event.at) + callCost;
    if (event.window) window_ = *event.window;
    return event.result;
  }
  void send(const std::string& bytes) override {
    log.push_back({clock_, bytes});
    sent += bytes;
    clock_ += callCost;
  }
  void setExitRow(int row, int rows) override { exitRow = console::exitRowBytes(row, rows); }
  void signalKey(int code) override { signalKeys.push_back(code); }
  [[noreturn]] void leave(int status) override { throw console::ProgramExit{status}; }

 private:
  struct Event {
    console::Millis at;
    console::WaitResult result;
    std::optional<console::Size> window;
  };

  void add(const Event& event) {
    auto later = std::upper_bound(script_.begin(), script_.end(), event.at,
                                  [](console::Millis at, const Event& e) { return at < e.at; });
    script_.insert(later, event);
  }

  console::Size window_;
  console::Millis clock_ = 0;
  long waits_ = 0;
  std::deque<Event> script_;
};

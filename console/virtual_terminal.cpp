/*
 * Plays a terminal in memory: waits take scripted input and move a simulated clock, and presented
 * screens are stored with its time. Exit surfaces as an exception.
 */
#include "console/virtual_terminal.h"

namespace console {

VirtualTerminal::VirtualTerminal(int cols, int rows) {
  attach(*this, cols, rows);
}

VirtualTerminal::~VirtualTerminal() {
  detach();
}

void VirtualTerminal::type(Millis at, const std::string& bytes) {
  script_.emplace(at, bytes);
}

void VirtualTerminal::chooseRandom(std::initializer_list<int> values) {
  randoms_.insert(randoms_.end(), values);
}

void VirtualTerminal::present(const Screen& screen) {
  if (!keepAll_) frames_.clear();
  frames_.push_back({screen, clock_});
}

void VirtualTerminal::waitInput(Millis until, KeyDecoder& keys) {
  // With input due at 500, a wait until 300 moves the clock to 300 and leaves the input queued;
  // input due at exactly 300 is delivered.
  if (script_.empty() || script_.begin()->first > until) {
    if (until == never) throw InputExhausted{};
    clock_ = std::max(clock_, until);
    return;
  }
  auto next = script_.begin();
  // Input due in the past arrives now; the clock never runs back.
  clock_ = std::max(clock_, next->first);
  keys.feed(next->second, clock_);
  script_.erase(next);
}

int VirtualTerminal::random() {
  if (randoms_.empty()) return 0;
  int value = randoms_.front();
  randoms_.pop_front();
  return value;
}

void VirtualTerminal::exit(const Screen& screen, int status) {
  // Stored before the throw, so the final screen is among the frames.
  present(screen);
  throw ProgramExit{status};
}

}  // namespace console

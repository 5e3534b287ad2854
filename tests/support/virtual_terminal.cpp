// SPDX-License-Identifier: MIT
#include "support/virtual_terminal.h"

#include "console/console.h"

namespace console {

VirtualTerminal::VirtualTerminal(int cols, int rows) {
  attach(*this, cols, rows);
}

const Screen& VirtualTerminal::showing() {
  showScreen();
  return frames_.back().screen;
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

std::optional<Size> VirtualTerminal::waitInput(Millis until, KeyQueue& keys) {
  Millis wake = std::min(until, decoder_.deadline());
  if (script_.empty() || script_.begin()->first > wake) {
    if (wake == never) throw InputExhausted{};
    clock_ = std::max(clock_, wake);
    queue(decoder_.takeTimedOut(clock_), keys);
    return std::nullopt;
  }
  auto next = script_.begin();
  clock_ = std::max(clock_, next->first);
  queue(decoder_.feed(next->second, clock_), keys);
  script_.erase(next);
  return std::nullopt;
}

std::optional<Size> VirtualTerminal::takeKeys(KeyQueue& keys) {
  while (!script_.empty() && script_.begin()->first <= clock_) {
    queue(decoder_.feed(script_.begin()->second, clock_), keys);
    script_.erase(script_.begin());
  }
  queue(decoder_.takeTimedOut(clock_), keys);
  queue(decoder_.takeLoneEscape(clock_), keys);
  return std::nullopt;
}

void VirtualTerminal::queue(const std::vector<Decoded>& decoded, KeyQueue& keys) {
  for (const Decoded& d : decoded) {
    if (d.kind == Decoded::Kind::key) keys.push(d);
  }
}

int VirtualTerminal::random() {
  if (randoms_.empty()) return 0;
  int value = randoms_.front();
  randoms_.pop_front();
  return value;
}

void VirtualTerminal::exit(const Screen& screen, int status) {
  present(screen);
  throw ProgramExit{status};
}

}  // namespace console

// SPDX-License-Identifier: MIT
// The virtual terminal the unit tests drive: the game's own device on a scripted system.
#include "support/virtual_terminal.h"

#include "console/console.h"

namespace console {

void FrameLog::show(const Screen& frame) {
  if (!keepAll) frames.clear();
  frames.push_back({frame, system_.now()});
}

VirtualTerminal::VirtualTerminal(int cols, int rows)
    : VirtualParts(Size{cols, rows}), Device(system, log) {
  attach(*this, cols, rows);
}

const Screen& VirtualTerminal::showing() {
  showScreen();
  return frames().back().screen;
}

void VirtualTerminal::chooseRandom(std::initializer_list<int> values) {
  randoms_.insert(randoms_.end(), values);
}

int VirtualTerminal::random() {
  if (randoms_.empty()) return 0;
  int value = randoms_.front();
  randoms_.pop_front();
  return value;
}

}  // namespace console

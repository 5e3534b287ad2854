// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "console/screen.h"
#include "console/sequences.h"
#include "console/terminal.h"

// Watches each drawing call on its way to the screen and prices what sending it straight to
// the terminal would cost: a cursor-position sequence for every gotoxy, then the text as the
// terminal takes it, the border as three bytes of UTF-8.
class DrawingTap : public console::Canvas {
 public:
  void moveTo(int x, int y) override {
    bytes_ += 4 + std::to_string(y + 1).size() + std::to_string(x + 1).size();  // CSI y;x H
    console::screen().moveTo(x, y);
  }
  void put(char c) override {
    bytes_ += c == console::borderCell ? 3 : c == '\n' ? 2 : 1;
    console::screen().put(c);
  }
  void clear() override {
    bytes_ += std::string(console::seq::home).size() + std::string(console::seq::clearAll).size();
    console::screen().clear();
  }

  // The bytes priced since the last call.
  std::size_t take() { return std::exchange(bytes_, 0); }

 private:
  std::size_t bytes_ = 0;
};

// SPDX-License-Identifier: MIT
// An independent terminal emulator (libvterm) that shows what the game wrote.
#include "support/emulator.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "console/sequences.h"
#include "support/control_sequences.h"

namespace {

constexpr std::uint32_t shade = 0x2592;

// One character as UTF-8, which the emulator reads.
std::string utf8(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

Emulator::Emulator(int cols, int rows)
    : vt_(vterm_new(rows, cols), vterm_free), cols_(cols), rows_(rows) {
  vterm_set_utf8(vt_.get(), 1);
  screen_ = vterm_obtain_screen(vt_.get());
  vterm_screen_reset(screen_, 1);
  feed(console::seq::wrapOff);
  feed("shell prompt$ ");
}

void Emulator::feed(const std::string& bytes) {
  std::size_t done = 0;
  for (const ControlSequence& copy : controlSequences(bytes)) {
    if (copy.ending != "$v") continue;
    write(bytes.substr(done, copy.position - done));
    copyRectangle(copy.parameters);
    done = copy.position + copy.length;
  }
  write(bytes.substr(done));
}

char Emulator::at(int x, int y) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
  std::uint32_t c = cell.chars[0];
  if (c == 0) return ' ';
  if (c == shade) return console::borderCell;
  return c < 0x80 ? static_cast<char>(c) : '?';
}

VTermPos Emulator::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  return pos;
}

console::Screen Emulator::screen() const {
  console::Screen screen(cols_, rows_);
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < cols_; ++x) screen.set(x, y, at(x, y));
  }
  return screen;
}

std::string Emulator::differenceFrom(const console::Screen& screen) const {
  for (int y = 0; y < std::min(rows_, screen.rows()); ++y) {
    for (int x = 0; x < std::min(cols_, screen.cols()); ++x) {
      if (at(x, y) != screen.at(x, y)) {
        std::ostringstream difference;
        difference << "(" << x << ", " << y << "): shows '" << at(x, y) << "', model has '"
                   << screen.at(x, y) << "'";
        return difference.str();
      }
    }
  }
  return "";
}

void Emulator::write(const std::string& bytes) {
  vterm_input_write(vt_.get(), bytes.data(), bytes.size());
}

// DECCRA's parameters, 1-based, empty ones at their defaults: top, left, bottom, right, page of
// the source, then top, left, page of the destination. The cursor is put back after.
void Emulator::copyRectangle(const std::string& params) {
  int p[8] = {1, 1, rows_, cols_, 1, 1, 1, 1};
  std::istringstream in(params);
  std::string field;
  for (int i = 0; i < 8 && std::getline(in, field, ';'); ++i) {
    if (!field.empty()) p[i] = std::stoi(field);
  }
  std::vector<std::vector<std::uint32_t>> source;
  for (int y = p[0] - 1; y < p[2]; ++y) {
    source.emplace_back();
    for (int x = p[1] - 1; x < p[3]; ++x) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
      source.back().push_back(cell.chars[0] == 0 ? ' ' : cell.chars[0]);
    }
  }
  std::string out =
      "\x1b"
      "7";  // a frame starts in ASCII, so the cells go in as they are
  for (std::size_t row = 0; row < source.size(); ++row) {
    // Appended piece by piece: GCC 12 at -O2 warns wrongly of overlapping copies in a chain of +.
    out.append("\x1b[").append(std::to_string(p[5] + static_cast<int>(row)));
    out.append(";").append(std::to_string(p[6])).append("H");
    for (std::uint32_t c : source[row]) out.append(utf8(c));
  }
  out.append(
      "\x1b"
      "8");
  write(out);
}

bool StreamEmulator::take(const std::string& bytes) {
  held_ += bytes;
  const std::string end = console::seq::syncEnd;
  std::size_t last = held_.rfind(end);
  if (last == std::string::npos) return false;
  std::size_t whole = last + end.size();
  emulator_.feed(held_.substr(0, whole));
  held_.erase(0, whole);
  return true;
}

void StreamEmulator::flush() {
  emulator_.feed(held_);
  held_.clear();
}

// SPDX-License-Identifier: MIT
// The control sequences in what the game wrote, found and read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A control sequence in what the game wrote: ESC [, its parameters ("12;3"), then its ending,
// any intermediate bytes with the final one ("H", "$v").
struct ControlSequence {
  std::size_t position;
  std::size_t length;
  std::string parameters;
  std::string ending;
};

// Every complete control sequence in `bytes`, in order; anything else is passed over.
inline std::vector<ControlSequence> controlSequences(const std::string& bytes) {
  std::vector<ControlSequence> found;
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos;
       start = bytes.find("\x1b[", start + 1)) {
    std::size_t end = start + 2;
    while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3f) ++end;
    std::size_t ending = end;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2f) ++end;
    if (end == bytes.size() || bytes[end] < 0x40 || bytes[end] > 0x7e) continue;
    found.push_back({start, end + 1 - start, bytes.substr(start + 2, ending - start - 2),
                     bytes.substr(ending, end + 1 - ending)});
  }
  return found;
}

// The numbers of "12;3", an empty one as 0.
inline std::vector<int> numbers(const std::string& parameters) {
  std::vector<int> values{0};
  for (char c : parameters) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = values.back() * 10 + (c - '0');
    }
  }
  return values;
}

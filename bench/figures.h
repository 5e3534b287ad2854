// SPDX-License-Identifier: MIT
// What the benchmarks share: the statistics, the machine, and the rows of their tables.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace figures {

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values, not their mean: 1, 2, 3, 4 gives 3. An empty set gives 0, which a goal of "at most"
// would pass, so callers test for empty first.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

inline double percentile(std::vector<double> values, int percent) {
  std::sort(values.begin(), values.end());
  // Rounds down to an index: 60 values at 90 percent give 54, the 55th smallest. At 100 percent
  // the index would be one past the end, hence the cap below.
  std::size_t at = values.size() * static_cast<std::size_t>(percent) / 100;
  return values.empty() ? 0 : values[std::min(values.size() - 1, at)];
}

inline double percentile99(const std::vector<double>& values) {
  return percentile(values, 99);
}

// Counts from the steady clock's arbitrary start, so only differences between two calls mean
// anything.
inline double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline std::string firstLineWith(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // With neither sign in the line, npos + 1 wraps to 0 and the whole line comes back.
    if (line.starts_with(key)) return line.substr(line.find_first_of(":=") + 1);
  }
  return "unknown";
}

inline std::string trimmed(std::string text) {
  // Text of nothing but blanks and quotes is emptied here, and the next erase then starts at 0,
  // which is valid.
  text.erase(0, text.find_first_not_of(" \t\""));
  text.erase(text.find_last_not_of(" \t\"") + 1);
  return text;
}

inline std::string machine() {
  return trimmed(firstLineWith("/proc/cpuinfo", "model name")) + ", " +
         std::to_string(std::thread::hardware_concurrency()) + " cores; " +
         trimmed(firstLineWith("/etc/os-release", "PRETTY_NAME")) + "; g++ " + __VERSION__;
}

inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  // Stays text, and empty if the file can't be read.
  std::string oneMinute;
  in >> oneMinute;
  return oneMinute;
}

inline std::string fixed(double value, int digits) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(digits);
  out << value;
  return out.str();
}

// Cells go out unescaped, so a "|" inside one would split it.
inline void row(const std::string& figure, const std::string& value, const std::string& goal,
                const std::string& met) {
  std::cout << "| " << figure << " | " << value << " | " << goal << " | " << met << " |\n";
}

inline const char* yesNo(bool met) {
  return met ? "yes" : "**no**";
}

inline std::string ms(double value) {
  return fixed(value, 2) + " ms";
}

// Median, 99th percentile and largest of a set of times.
inline std::string spread(const std::vector<double>& values) {
  // Without this, the largest value below would be read through the end iterator.
  if (values.empty()) return "none measured";
  return ms(median(values)) + " median, " + ms(percentile99(values)) + " 99th pct., " +
         ms(*std::max_element(values.begin(), values.end())) + " max, over " +
         std::to_string(values.size());
}

}  // namespace figures

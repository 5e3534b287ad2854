// SPDX-License-Identifier: MIT
// Fuzzes the key decoder. Any bytes at any times decode without a crash or a hang. Built from
// keys and escape sequences, a stream decodes to what each piece decodes to on its own: no
// plain key is lost, and no sequence yields Escape or space, bar the reports of those keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keys.h"

using console::Decoded;
using console::KeyDecoder;
using console::Millis;

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  int next() { return at_ < size_ ? data_[at_++] : 0; }
  int next(int low, int high) { return low + next() % (high - low + 1); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check(bool condition) {
  if (!condition) std::abort();
}

// The keystroke codes among what was decoded, each checked for its form.
std::vector<int> keyCodes(const std::vector<Decoded>& decoded) {
  std::vector<int> codes;
  for (const Decoded& d : decoded) {
    check(d.code >= 0 && d.code <= 0xFF);
    if (d.kind != Decoded::Kind::key) continue;
    check(d.lead == -1 || d.lead == console::otherLead || d.lead == console::editingLead);
    if (d.lead >= 0) codes.push_back(d.lead);
    codes.push_back(d.code);
  }
  return codes;
}

void append(std::vector<int>& codes, const std::vector<Decoded>& decoded) {
  std::vector<int> more = keyCodes(decoded);
  codes.insert(codes.end(), more.begin(), more.end());
}

std::vector<int> decodeAlone(const std::string& bytes) {
  KeyDecoder keys;
  keys.acceptKeyReports(true);
  std::vector<int> codes = keyCodes(keys.feed(bytes, 0));
  append(codes, keys.settleOverdue(KeyDecoder::escapeDelay));
  return codes;
}

// A key report of Escape, space, or ctrl with [ or { (which a legacy terminal sends as
// Escape): the keys themselves.
bool reportsEscapeOrSpace(const std::string& sequence) {
  if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'u') return false;
  int code = std::atoi(sequence.c_str() + 2);
  std::size_t semicolon = sequence.find(';');
  int modifiers = semicolon == std::string::npos ? 1 : std::atoi(sequence.c_str() + semicolon + 1);
  bool ctrl = ((modifiers - 1) & 4) != 0;
  return code == 27 || code == 32 || (ctrl && (code == '[' || code == '{'));
}

// A key, a sequence, or an Escape followed by a key that cannot continue a sequence.
std::string piece(Input& in, bool& isSequence) {
  int kind = in.next();
  isSequence = kind >= 0x60 && kind < 0xE0;
  if (kind < 0x60) return std::string(1, static_cast<char>(0x21 + kind % 0x5E));
  std::string bytes = "\x1b";
  if (kind < 0xC0) {
    bytes += '[';
    for (int n = in.next(0, 12); n > 0; --n) bytes += static_cast<char>(in.next(0x30, 0x3F));
    char final = static_cast<char>(in.next(0x40, 0x7E));
    // CSI [ is the start of the Linux console's function keys, not a whole sequence.
    bytes += bytes.size() == 2 && final == '[' ? 'A' : final;
    // CSI M is a mouse report: three bytes of any value follow.
    if (bytes == "\x1b[M") {
      for (int n = 0; n < 3; ++n) bytes += static_cast<char>(in.next());
    }
  } else if (kind < 0xE0) {
    bytes += 'O';
    bytes += static_cast<char>(in.next(0x40, 0x7E));
  } else {
    char key = static_cast<char>(in.next(0x21, 0x7E));
    bytes += key == '[' || key == 'O' ? 'x' : key;
  }
  return bytes;
}

void structured(Input& in) {
  KeyDecoder keys;
  keys.acceptKeyReports(true);
  std::vector<int> expected;
  std::vector<int> got;
  Millis now = 0;
  while (!in.empty()) {
    bool isSequence = false;
    std::string bytes = piece(in, isSequence);
    std::vector<int> alone = decodeAlone(bytes);
    if (isSequence && !reportsEscapeOrSpace(bytes)) {
      for (int code : alone) check(code != 0x1B && code != 0x20);
    }
    expected.insert(expected.end(), alone.begin(), alone.end());
    // The piece arrives in parts, never more than the Escape delay apart.
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t part = 1 + static_cast<std::size_t>(in.next()) % (bytes.size() - at);
      append(got, keys.feed(bytes.substr(at, part), now));
      at += part;
      if (at < bytes.size()) now += in.next(0, KeyDecoder::escapeDelay - 1);
    }
    now += in.next(0, 200);
    append(got, keys.settleOverdue(now));
  }
  append(got, keys.settleOverdue(now + KeyDecoder::escapeDelay));
  check(got == expected);
}

void raw(Input& in) {
  KeyDecoder keys;
  keys.setSignalKeys("\x03\x1a");
  keys.acceptKeyReports(in.next() & 1);
  keys.expectRepliesUntil(in.next() * 4);
  Millis now = 0;
  std::size_t fed = 0;
  std::size_t decoded = 0;
  auto count = [&](const std::vector<Decoded>& out) {
    for (const Decoded& d : out) {
      if (d.kind == Decoded::Kind::signalKey) check(d.code == 0x03 || d.code == 0x1A);
    }
    decoded += keyCodes(out).size();
  };
  while (!in.empty()) {
    count(keys.feed(std::string(1, static_cast<char>(in.next())), now));
    ++fed;
    now += in.next() % 4 * 20;
    count(keys.settleOverdue(now));
    if (in.next() % 8 == 0) count(keys.settleLoneEscape(now));
    check(keys.deadline() == console::never || keys.deadline() > now - KeyDecoder::escapeDelay);
  }
  check(decoded <= 2 * fed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input in(data + 1, size - 1);
  if (data[0] & 1) {
    raw(in);
  } else {
    structured(in);
  }
  return 0;
}

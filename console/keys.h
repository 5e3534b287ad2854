#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string>

namespace console {

using Millis = std::int64_t;
inline constexpr Millis never = std::numeric_limits<Millis>::max();

// Keystroke codes the game compares.
inline constexpr int spaceKey = 0x20;
inline constexpr int escapeKey = 0x1B;
// Lead codes of keys that deliver two codes: cursor and editing keys, and all others.
inline constexpr int editingLead = 0xE0;
inline constexpr int otherLead = 0x00;

// Turns the bytes a terminal sends into keystroke codes. A byte on its own is one keystroke
// with its own code. A key that sends an escape sequence becomes two keystrokes, a lead code
// and a second code, neither of which is ever Escape or space. An Escape byte followed by
// nothing within `escapeDelay` is the Escape key. Bytes are fed with the time they arrived,
// so the decoder never looks at a clock of its own.
class KeyDecoder {
 public:
  static constexpr Millis escapeDelay = 50;

  void feed(unsigned char byte, Millis now);
  void feed(const std::string& bytes, Millis now);
  // Settles a pending Escape whose delay has run out by `now`.
  void expire(Millis now);
  // When a pending Escape settles if nothing else arrives; `never` when none is pending.
  Millis deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  int popKey();

 private:
  enum class State { ground, escape, csi, ss3 };
  static constexpr std::size_t longestSequence = 32;

  void ground(unsigned char byte, Millis now);
  void escape(unsigned char byte, Millis now);
  void sequence(unsigned char byte, Millis now);
  void finishSequence(unsigned char final);
  void pushPair(int lead, int code);
  bool waitingForMore() const;

  State state_ = State::ground;
  bool altEscape_ = false;
  std::string params_;
  Millis escapeTime_ = 0;
  std::deque<int> keys_;
};

}  // namespace console

// SPDX-License-Identifier: MIT
// The key decoder, which turns the bytes a terminal sends into keys, replies and signal keys,
// and the queue of keys waiting to be read.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/special_keys.h"
#include "console/units.h"

namespace console {

// One thing a terminal sent, decoded.
struct Decoded {
  enum class Kind {
    key,        // a keystroke: `code`, after `lead` for a key that delivers two codes
    signalKey,  // the interrupt, quit or suspend key, reported as a key: `code`
    reply,      // a reply to a query: its final byte in `code`, its numbers in `numbers`
  };
  Kind kind = Kind::key;
  int lead = -1;
  int code = 0;
  std::vector<int> numbers;

  bool operator==(const Decoded&) const = default;
};

// Turns the bytes a terminal sends into keystrokes, replies and signal keys. A byte on its own
// is one keystroke with its own code. A key that sends an escape sequence becomes a lead code
// and a second code, neither of which is ever Escape or space. An Escape byte not followed by
// a sequence's introducer is the Escape key; one followed by nothing waits `escapeDelay` for
// the rest of a sequence, and a sequence that stops for that long is given up. Key reports of
// the kitty keyboard protocol (CSI code ; modifiers u), once asked for, become the codes the
// same keys give without it, so CSI 27 u is Escape at once. Mouse reports are passed over.
// Bytes are fed with the time they arrived, one call per read, so the decoder never looks at
// a clock of its own; each call returns what it decoded, in order.
class KeyDecoder {
 public:
  static constexpr Millis escapeDelay = 50;

  // `bytes` are what one read brought.
  std::vector<Decoded> feed(const std::string& bytes, Millis now);
  // Settles a pending Escape or sequence whose delay has run out by `now`.
  std::vector<Decoded> settleOverdue(Millis now);
  // Settles a pending Escape that was the last byte of its read as the Escape key, without
  // waiting out its delay: terminals send a sequence's bytes together, so when the next read
  // brought nothing, nothing more is coming. For when a key must be taken now.
  std::vector<Decoded> settleLoneEscape(Millis now);
  // When what is pending settles if nothing else arrives; `never` when nothing is pending.
  Millis deadline() const;

  // Until `until`, or until the device attributes reply comes, a sequence that stops is held: a
  // slow link may split the replies to our start-up queries. A lone Escape is not held, but what
  // follows it in that time may still be the rest of a reply: a '[' and then a reply's marker.
  void expectRepliesUntil(Millis until) { replyWindowEnd_ = until; }
  // Whether the device attributes reply has come, which every terminal sends last.
  bool attributesReplied() const { return attributesReplied_; }
  // Key reports are keys only once the terminal has been asked for them; before, they are
  // stray bytes.
  void acceptKeyReports(bool on) { keyReports_ = on; }
  // Keystrokes with these codes (the terminal's interrupt, quit and suspend characters) are
  // signal keys: they only arrive as keystrokes when the terminal reports them as keys. A
  // read with a burst of one of them gives it once.
  void setSignalKeys(std::string codes) { signalCodes_ = std::move(codes); }

 private:
  enum class State { ground, escape, csi, ss3, mouse };
  static constexpr std::size_t longestSequence = 32;

  void settleTimedOut(Millis now);
  void pushLoneEscape(Millis now);
  void step(unsigned char byte, Millis now);
  void ground(unsigned char byte, Millis now);
  void escape(unsigned char byte, Millis now);
  void sequence(unsigned char byte, Millis now);
  void finishSequence(unsigned char final);
  void keyReport();
  void mouse(Millis now);
  bool awaitingReply(Millis now) const;
  void pushKey(int code);
  void pushPair(int lead, int code);
  std::vector<Decoded> handOver();

  State state_ = State::ground;
  bool escapeEndsRead_ = false;
  bool replyMayFollow_ = false;          // a lone Escape was taken while a reply was awaited
  bool bracketAfterLoneEscape_ = false;  // the sequence's '[' came after such an Escape
  int mouseBytesLeft_ = 0;
  Millis replyWindowEnd_ = 0;
  bool attributesReplied_ = false;
  bool keyReports_ = false;
  std::string params_;
  Millis escapeTime_ = 0;
  std::string signalCodes_;
  std::vector<Decoded> decoded_;
};

// The keystrokes waiting to be read, in the order typed. Keys beyond `capacity` codes are
// dropped, a two-code key whole: more than anyone types ahead, and memory stays flat under
// any paste.
class KeyQueue {
 public:
  static constexpr std::size_t capacity = 4096;

  void push(int code);
  void push(const Decoded& key);
  bool empty() const { return codes_.empty(); }
  int pop();
  void clear() { codes_.clear(); }

 private:
  std::deque<int> codes_;
};

}  // namespace console

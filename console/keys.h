#pragma once

#include <deque>
#include <limits>
#include <string>

namespace console {

// Time in milliseconds, with the fractions a precise clock gives.
using Millis = double;
inline constexpr Millis never = std::numeric_limits<Millis>::infinity();

// Keystroke codes the game compares.
inline constexpr int spaceKey = 0x20;
inline constexpr int escapeKey = 0x1B;
// Lead codes of keys that deliver two codes: cursor and editing keys, and all others.
inline constexpr int editingLead = 0xE0;
inline constexpr int otherLead = 0x00;

// Turns the bytes a terminal sends into keystroke codes. A byte on its own is one keystroke
// with its own code. A key that sends an escape sequence becomes two keystrokes, a lead code
// and a second code, neither of which is ever Escape or space. An Escape byte not followed by
// a sequence's introducer is the Escape key; one followed by nothing waits `escapeDelay` for
// the rest of a sequence, and a sequence that stops for that long is given up. Key reports of
// the kitty keyboard protocol (CSI code ; modifiers u), once asked for, become the codes the
// same keys give without it, so CSI 27 u is Escape at once. The terminal's replies to queries
// are taken note of, and its mouse reports passed over: neither is ever a key. Bytes are fed with
// the time they arrived, one call per read, so the decoder never looks at a clock of its own.
class KeyDecoder {
 public:
  static constexpr Millis escapeDelay = 50;
  // Keys waiting beyond this many codes are dropped: more than anyone types ahead, and it
  // keeps memory flat under any paste.
  static constexpr std::size_t keyCapacity = 4096;

  // `bytes` are what one read brought.
  void feed(const std::string& bytes, Millis now);
  void feed(unsigned char byte, Millis now);
  // A keystroke code from a console that decodes keys itself, taken as it is.
  void feedKeystroke(int code) { pushKey(code); }
  // Settles a pending Escape or sequence whose delay has run out by `now`.
  void expire(Millis now);
  // Settles a pending Escape that was the last byte of its read as the Escape key, without
  // waiting out its delay: terminals send a sequence's bytes together, so when the next read
  // brought nothing, nothing more is coming. For when a key must be taken now.
  void settleEscape(Millis now);
  // When what is pending settles if nothing else arrives; `never` when nothing is pending.
  Millis deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  int popKey();

  // Until `until`, or until the device attributes reply comes, an Escape or a sequence that
  // stops is held: a slow link may split the replies to our start-up queries.
  void awaitReplies(Millis until) { replyWindowEnd_ = until; }
  // Key reports (CSI code ; modifiers u) are keys only once the terminal has been asked for
  // them; before, they are stray bytes.
  void takeKeyReports(bool on) { keyReports_ = on; }

  // Keystrokes with these codes (the terminal's interrupt, quit and suspend characters) are
  // set aside instead of queued: they only arrive when the terminal reports them as keys.
  // Each is set aside once until taken, so a burst of them acts once.
  void setSignalKeys(std::string codes) { signalCodes_ = std::move(codes); }
  bool hasSignalKey() const { return !signalKeys_.empty(); }
  int popSignalKey();

  // Whether the terminal answered the keyboard protocol query (CSI ? u) and the device
  // attributes query (CSI c).
  bool keyboardProtocolReplied() const { return keyboardProtocolReplied_; }
  bool attributesReplied() const { return attributesReplied_; }
  // Whether the device attributes reply is a VT420's or later's and lists rectangular editing:
  // the terminal copies rectangles of its screen.
  bool rectangularEditing() const { return rectangularEditing_; }

 private:
  enum class State { ground, escape, csi, ss3, mouse };
  static constexpr std::size_t longestSequence = 32;

  void step(unsigned char byte, Millis now);
  void ground(unsigned char byte, Millis now);
  void escape(unsigned char byte, Millis now);
  void sequence(unsigned char byte, Millis now);
  void finishSequence(unsigned char final);
  void reply(unsigned char final);
  void keyReport();
  void mouse(Millis now);
  bool awaitingReply(Millis now) const;
  void pushKey(int code);
  void pushPair(int lead, int code);

  State state_ = State::ground;
  bool escapeEndsRead_ = false;
  int mouseBytesLeft_ = 0;
  Millis replyWindowEnd_ = 0;
  bool keyReports_ = false;
  std::string params_;
  Millis escapeTime_ = 0;
  std::deque<int> keys_;
  std::string signalCodes_;
  std::deque<int> signalKeys_;
  bool keyboardProtocolReplied_ = false;
  bool attributesReplied_ = false;
  bool rectangularEditing_ = false;
};

}  // namespace console

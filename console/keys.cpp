// SPDX-License-Identifier: MIT
// The key decoder's state machine, and the queue of keys waiting to be read.
#include "console/keys.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "console/sequences.h"

namespace console {

namespace {

constexpr unsigned char csiIntroducer = '[';
constexpr unsigned char ss3Introducer = 'O';
// Every reply to what we ask starts so after its introducer.
constexpr unsigned char replyMarker = '?';
// A legacy mouse report: CSI M and then three bytes of any value.
constexpr unsigned char mouseFinal = 'M';
constexpr int mouseReportBytes = 3;

// Modifier bits of a key report, after taking 1 off its modifier field.
constexpr int altBit = 2;
constexpr int ctrlBit = 4;
// Codes the kitty protocol reports for keys that have a control byte of their own.
constexpr int reportedBackspace = 0x08, reportedTab = 0x09, reportedEnter = 0x0D,
              reportedDelete = 0x7F;

bool isFinal(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
bool isParameter(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x3F;
}

// Every key that sends a sequence, by the sequence's form: its final byte, after the number
// for keys that end in '~', after '[' for the Linux console's F1 to F5. Keys that end in a
// letter come alike after CSI or SS3, with or without modifiers.
struct Sequence {
  std::string_view form;
  KeyCode key;
};
constexpr Sequence sequences[] = {
    {"A", key::up},
    {"B", key::down},
    {"C", key::right},
    {"D", key::left},
    {"H", key::home},
    {"F", key::end},
    {"P", key::function[0]},
    {"Q", key::function[1]},
    {"R", key::function[2]},
    {"S", key::function[3]},
    {"Z", key::backTab},
    {"1~", key::home},
    {"7~", key::home},
    {"2~", key::insert},
    {"3~", key::del},
    {"4~", key::end},
    {"8~", key::end},
    {"5~", key::pageUp},
    {"6~", key::pageDown},
    {"11~", key::function[0]},
    {"12~", key::function[1]},
    {"13~", key::function[2]},
    {"14~", key::function[3]},
    {"15~", key::function[4]},
    {"17~", key::function[5]},
    {"18~", key::function[6]},
    {"19~", key::function[7]},
    {"20~", key::function[8]},
    {"21~", key::function[9]},
    {"23~", key::function[10]},
    {"24~", key::function[11]},
    {"[A", key::function[0]},
    {"[B", key::function[1]},
    {"[C", key::function[2]},
    {"[D", key::function[3]},
    {"[E", key::function[4]},
};

KeyCode lookUp(const std::string& form) {
  for (const Sequence& sequence : sequences) {
    if (sequence.form == form) return sequence.key;
  }
  return key::unknown;
}

// Replies to queries carry a private marker right after the introducer.
bool isPrivateMarker(char c) {
  return c == '?' || c == '>' || c == '<' || c == '=';
}

// The code a key with `ctrl` gives, as a terminal without the protocol sends it; -1 for none.
int controlCode(int code) {
  if (code == ' ' || (code >= 0x40 && code <= 0x7E)) return code & 0x1F;
  return -1;
}

int firstNumber(const std::string& params) {
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 9999) return -1;
  }
  return n;
}

// The numbers of a sequence's parameters, in order; an empty one is 0.
std::vector<int> numbersOf(const std::string& params) {
  std::vector<int> numbers;
  for (std::size_t at = 0;;) {
    numbers.push_back(firstNumber(params.substr(at)));
    std::size_t semicolon = params.find(';', at);
    if (semicolon == std::string::npos) return numbers;
    at = semicolon + 1;
  }
}

// Alt with a key: the key's own byte with the top bit set, out of reach of every code the
// game compares.
int altCode(unsigned char byte) {
  return 0x80 | byte;
}

}  // namespace

std::vector<Decoded> KeyDecoder::feed(const std::string& bytes, Millis now) {
  for (char c : bytes) step(static_cast<unsigned char>(c), now);
  escapeEndsRead_ = state_ == State::escape;
  return handOver();
}

std::vector<Decoded> KeyDecoder::settleOverdue(Millis now) {
  settleTimedOut(now);
  return handOver();
}

void KeyDecoder::settleTimedOut(Millis now) {
  if (state_ == State::ground || now < deadline()) return;
  if (state_ == State::mouse) {
    // a report cut short is no key either
  } else if (state_ == State::escape) {
    pushLoneEscape(now);
  } else if (params_.empty() && bracketAfterLoneEscape_) {
    pushKey(csiIntroducer);
  } else if (params_.empty()) {
    pushPair(otherLead, altCode(state_ == State::csi ? csiIntroducer : ss3Introducer));
  } else {
    pushPair(key::unknown.lead, key::unknown.code);  // a sequence cut short
  }
  state_ = State::ground;
}

std::vector<Decoded> KeyDecoder::settleLoneEscape(Millis now) {
  if (state_ == State::escape && escapeEndsRead_) {
    pushLoneEscape(now);
    state_ = State::ground;
  }
  return handOver();
}

// A lone Escape is the Escape key, replies awaited or not: the player must not wait for a
// terminal that may never answer. Should it have been the first byte of a reply split by a slow
// link, the rest is still taken for a reply, not for keys.
void KeyDecoder::pushLoneEscape(Millis now) {
  pushKey(escapeKey);
  replyMayFollow_ = awaitingReply(now);
}

Millis KeyDecoder::deadline() const {
  if (state_ == State::ground) return never;
  Millis settles = escapeTime_ + escapeDelay;
  bool held = state_ != State::escape && awaitingReply(escapeTime_);
  return held ? std::max(settles, replyWindowEnd_) : settles;
}

bool KeyDecoder::awaitingReply(Millis now) const {
  return !attributesReplied_ && now < replyWindowEnd_;
}

void KeyDecoder::step(unsigned char byte, Millis now) {
  settleTimedOut(now);
  switch (state_) {
    case State::ground: ground(byte, now); break;
    case State::escape: escape(byte, now); break;
    case State::csi:
    case State::ss3: sequence(byte, now); break;
    case State::mouse: mouse(now); break;
  }
}

void KeyDecoder::ground(unsigned char byte, Millis now) {
  bool replyGoesOn =
      std::exchange(replyMayFollow_, false) && byte == csiIntroducer && awaitingReply(now);
  if (replyGoesOn) {
    escape(byte, now);
    bracketAfterLoneEscape_ = true;
    return;
  }
  if (byte != escapeKey) {
    pushKey(byte);
    return;
  }
  state_ = State::escape;
  escapeTime_ = now;
}

// Only an introducer continues a sequence. Anything else after an Escape is the Escape key
// and then a key of its own, in the order typed: the game has no use for Alt.
void KeyDecoder::escape(unsigned char byte, Millis now) {
  params_.clear();
  bracketAfterLoneEscape_ = false;
  escapeTime_ = now;
  if (byte == csiIntroducer) {
    state_ = State::csi;
  } else if (byte == ss3Introducer) {
    state_ = State::ss3;
  } else {
    pushKey(escapeKey);
    state_ = State::ground;
    ground(byte, now);
  }
}

void KeyDecoder::sequence(unsigned char byte, Millis now) {
  escapeTime_ = now;
  // A '[' typed after a lone Escape goes on as a reply only with a reply's marker after it;
  // otherwise it was a key, and so is this byte.
  if (bracketAfterLoneEscape_ && params_.empty() && byte != replyMarker) {
    pushKey(csiIntroducer);
    state_ = State::ground;
    ground(byte, now);
    return;
  }
  if (state_ == State::csi && params_.empty() && byte == mouseFinal) {
    state_ = State::mouse;
    mouseBytesLeft_ = mouseReportBytes;
    return;
  }
  // The Linux console sends F1 to F5 as CSI [ A to CSI [ E.
  bool linuxFunctionKey = state_ == State::csi && params_.empty() && byte == '[';
  if (isParameter(byte) || linuxFunctionKey) {
    params_.push_back(static_cast<char>(byte));
    if (params_.size() <= longestSequence) return;
    pushPair(key::unknown.lead, key::unknown.code);
    state_ = State::ground;
    return;
  }
  if (isFinal(byte)) {
    finishSequence(byte);
    state_ = State::ground;
    return;
  }
  // A control byte cuts the sequence short; it is then a byte of its own.
  pushPair(key::unknown.lead, key::unknown.code);
  state_ = State::ground;
  ground(byte, now);
}

void KeyDecoder::finishSequence(unsigned char final) {
  if (!params_.empty() && isPrivateMarker(params_[0])) {
    if (params_[0] != replyMarker) return;  // only replies to what we ask
    if (final == seq::attributesReplyFinal) attributesReplied_ = true;
    decoded_.push_back({Decoded::Kind::reply, -1, final, numbersOf(params_.substr(1))});
    return;
  }
  if (state_ == State::csi && final == 'u') {
    // Without the protocol on, no key sends this: it is stray bytes, not a key to act on.
    if (keyReports_) {
      keyReport();
    } else {
      pushPair(key::unknown.lead, key::unknown.code);
    }
    return;
  }
  std::string form;
  if (!params_.empty() && params_[0] == '[') {
    form = params_;
  } else if (final == '~') {
    form = state_ == State::csi ? std::to_string(firstNumber(params_)) : "O";
  }
  KeyCode found = lookUp(form + static_cast<char>(final));
  pushPair(found.lead, found.code);
}

// ---- The kitty keyboard protocol's key reports -------------------------------------------
//
// Why: a legacy Escape byte is also how every key sequence starts, so a lone Escape is only
// known to be the key once `escapeDelay` (50 ms) has passed with nothing after it. A terminal
// that speaks the protocol, once asked at start-up, sends Escape as CSI 27 u, which is the key
// at once. Measured (BENCHMARKS.md): Escape to the menu 50.7 ms at the median and 95.8 ms at
// most with reports, 57.8 ms and 99.9 ms with the Escape byte. To take it out: the device no
// longer asks for the protocol nor enters it (Device::start, askTerminal), and a CSI ... u
// becomes an unknown key here; Escape then waits its 50 ms everywhere.

// CSI code [: alternates] [; modifiers [: event]] u
void KeyDecoder::keyReport() {
  int code = firstNumber(params_);
  std::size_t semicolon = params_.find(';');
  int modifiers = semicolon == std::string::npos ? 1 : firstNumber(params_.substr(semicolon + 1));
  int bits = std::max(modifiers, 1) - 1;
  int typed = -1;
  if (code == escapeKey || code == reportedEnter || code == reportedTab || code == reportedDelete ||
      code == reportedBackspace) {
    typed = code;
  } else if (code >= 0x20 && code <= 0x7E) {
    typed = (bits & ctrlBit) ? controlCode(code) : code;
  }
  if (typed < 0) {
    pushPair(key::unknown.lead, key::unknown.code);
  } else if (bits & altBit) {
    pushPair(otherLead, altCode(static_cast<unsigned char>(typed)));
  } else {
    pushKey(typed);
  }
}

void KeyDecoder::mouse(Millis now) {
  escapeTime_ = now;
  if (--mouseBytesLeft_ == 0) state_ = State::ground;
}

void KeyDecoder::pushKey(int code) {
  if (signalCodes_.find(static_cast<char>(code)) == std::string::npos) {
    decoded_.push_back({Decoded::Kind::key, -1, code, {}});
    return;
  }
  Decoded signal{Decoded::Kind::signalKey, -1, code, {}};
  if (std::find(decoded_.begin(), decoded_.end(), signal) == decoded_.end()) {
    decoded_.push_back(signal);
  }
}

void KeyDecoder::pushPair(int lead, int code) {
  decoded_.push_back({Decoded::Kind::key, lead, code, {}});
}

std::vector<Decoded> KeyDecoder::handOver() {
  return std::exchange(decoded_, {});
}

void KeyQueue::push(int code) {
  if (codes_.size() < capacity) codes_.push_back(code);
}

void KeyQueue::push(const Decoded& key) {
  if (key.lead < 0) {
    push(key.code);
  } else if (codes_.size() + 2 <= capacity) {
    codes_.push_back(key.lead);
    codes_.push_back(key.code);
  }
}

int KeyQueue::pop() {
  int code = codes_.front();
  codes_.pop_front();
  return code;
}

}  // namespace console

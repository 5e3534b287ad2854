// SPDX-License-Identifier: MIT
#include "console/keys.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "console/sequences.h"

namespace console {

namespace {

struct KeyCode {
  int lead;
  int code;
};

// Second codes as the runtime's keyboard functions give them for the same keys.
constexpr KeyCode up{editingLead, 0x48}, down{editingLead, 0x50}, right{editingLead, 0x4D},
    left{editingLead, 0x4B}, home{editingLead, 0x47}, end{editingLead, 0x4F},
    insert{editingLead, 0x52}, del{editingLead, 0x53}, pageUp{editingLead, 0x49},
    pageDown{editingLead, 0x51}, backTab{otherLead, 0x0F}, f11{otherLead, 0x85},
    f12{otherLead, 0x86}, unknown{otherLead, 0x00};

// F1 to F10.
constexpr KeyCode function(int n) {
  return {otherLead, 0x3A + n};
}

constexpr unsigned char csiIntroducer = '[';
constexpr unsigned char ss3Introducer = 'O';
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
    {"A", up},
    {"B", down},
    {"C", right},
    {"D", left},
    {"H", home},
    {"F", end},
    {"P", function(1)},
    {"Q", function(2)},
    {"R", function(3)},
    {"S", function(4)},
    {"Z", backTab},
    {"1~", home},
    {"7~", home},
    {"2~", insert},
    {"3~", del},
    {"4~", end},
    {"8~", end},
    {"5~", pageUp},
    {"6~", pageDown},
    {"11~", function(1)},
    {"12~", function(2)},
    {"13~", function(3)},
    {"14~", function(4)},
    {"15~", function(5)},
    {"17~", function(6)},
    {"18~", function(7)},
    {"19~", function(8)},
    {"20~", function(9)},
    {"21~", function(10)},
    {"23~", f11},
    {"24~", f12},
    {"[A", function(1)},
    {"[B", function(2)},
    {"[C", function(3)},
    {"[D", function(4)},
    {"[E", function(5)},
};

KeyCode lookUp(const std::string& form) {
  for (const Sequence& sequence : sequences) {
    if (sequence.form == form) return sequence.key;
  }
  return unknown;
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

// Alt with a key: the key's own byte with the top bit set, out of reach of every code the
// game compares.
int altCode(unsigned char byte) {
  return 0x80 | byte;
}

}  // namespace

std::vector<Decoded> KeyDecoder::feed(const std::string& bytes, Millis now) {
  for (char c : bytes) step(static_cast<unsigned char>(c), now);
  escapeEndsRead_ = state_ == State::escape;
  return take();
}

std::vector<Decoded> KeyDecoder::expire(Millis now) {
  settle(now);
  return take();
}

void KeyDecoder::settle(Millis now) {
  if (state_ == State::ground || now < deadline()) return;
  if (state_ == State::mouse) {
    // a report cut short is no key either
  } else if (state_ == State::escape) {
    pushKey(escapeKey);
  } else if (params_.empty()) {
    pushPair(otherLead, altCode(state_ == State::csi ? csiIntroducer : ss3Introducer));
  } else {
    pushPair(unknown.lead, unknown.code);  // a sequence cut short
  }
  state_ = State::ground;
}

std::vector<Decoded> KeyDecoder::settleEscape(Millis now) {
  if (state_ == State::escape && escapeEndsRead_ && !awaitingReply(now)) {
    pushKey(escapeKey);
    state_ = State::ground;
  }
  return take();
}

Millis KeyDecoder::deadline() const {
  if (state_ == State::ground) return never;
  Millis settles = escapeTime_ + escapeDelay;
  return awaitingReply(escapeTime_) ? std::max(settles, replyWindowEnd_) : settles;
}

bool KeyDecoder::awaitingReply(Millis now) const {
  return !attributesReplied_ && now < replyWindowEnd_;
}

void KeyDecoder::step(unsigned char byte, Millis now) {
  settle(now);
  switch (state_) {
    case State::ground: ground(byte, now); break;
    case State::escape: escape(byte, now); break;
    case State::csi:
    case State::ss3: sequence(byte, now); break;
    case State::mouse: mouse(now); break;
  }
}

void KeyDecoder::ground(unsigned char byte, Millis now) {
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
    pushPair(unknown.lead, unknown.code);
    state_ = State::ground;
    return;
  }
  if (isFinal(byte)) {
    finishSequence(byte);
    state_ = State::ground;
    return;
  }
  // A control byte cuts the sequence short; it is then a byte of its own.
  pushPair(unknown.lead, unknown.code);
  state_ = State::ground;
  ground(byte, now);
}

void KeyDecoder::finishSequence(unsigned char final) {
  if (!params_.empty() && isPrivateMarker(params_[0])) {
    if (params_[0] != '?') return;  // only replies to what we ask
    if (final == 'c') attributesReplied_ = true;
    decoded_.push_back({Decoded::Kind::reply, -1, final, params_});
    return;
  }
  if (state_ == State::csi && final == 'u') {
    // Without the protocol on, no key sends this: it is stray bytes, not a key to act on.
    if (keyReports_) {
      keyReport();
    } else {
      pushPair(unknown.lead, unknown.code);
    }
    return;
  }
  std::string form;
  if (!params_.empty() && params_[0] == '[') {
    form = params_;
  } else if (final == '~') {
    form = state_ == State::csi ? std::to_string(firstNumber(params_)) : "O";
  }
  KeyCode key = lookUp(form + static_cast<char>(final));
  pushPair(key.lead, key.code);
}

// CSI code [: alternates] [; modifiers [: event]] u
void KeyDecoder::keyReport() {
  int code = firstNumber(params_);
  std::size_t semicolon = params_.find(';');
  int modifiers = semicolon == std::string::npos ? 1 : firstNumber(params_.substr(semicolon + 1));
  int bits = std::max(modifiers, 1) - 1;
  int key = -1;
  if (code == escapeKey || code == reportedEnter || code == reportedTab || code == reportedDelete ||
      code == reportedBackspace) {
    key = code;
  } else if (code >= 0x20 && code <= 0x7E) {
    key = (bits & ctrlBit) ? controlCode(code) : code;
  }
  if (key < 0) {
    pushPair(unknown.lead, unknown.code);
  } else if (bits & altBit) {
    pushPair(otherLead, altCode(static_cast<unsigned char>(key)));
  } else {
    pushKey(key);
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

std::vector<Decoded> KeyDecoder::take() {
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

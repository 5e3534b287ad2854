#include "console/keys.h"

#include <algorithm>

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

// Keys that end in a letter: arrows, Home, End, F1 to F4 and back-tab.
KeyCode letterKey(unsigned char final) {
  switch (final) {
    case 'A': return up;
    case 'B': return down;
    case 'C': return right;
    case 'D': return left;
    case 'H': return home;
    case 'F': return end;
    case 'P': return function(1);
    case 'Q': return function(2);
    case 'R': return function(3);
    case 'S': return function(4);
    case 'Z': return backTab;
    default: return unknown;
  }
}

// Keys of the form CSI n ~, by n.
KeyCode tildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return home;
    case 2: return insert;
    case 3: return del;
    case 4:
    case 8: return end;
    case 5: return pageUp;
    case 6: return pageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function(n - 11);
    case 23: return f11;
    case 24: return f12;
    default: return unknown;
  }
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

// Whether a device attributes reply (? class ; attribute ; ...) lists `attribute` after the
// terminal's class.
bool listsAttribute(const std::string& params, int attribute) {
  std::size_t at = params.find(';');
  while (at != std::string::npos) {
    if (firstNumber(params.substr(at + 1)) == attribute) return true;
    at = params.find(';', at + 1);
  }
  return false;
}

// Alt with a key: the key's own byte with the top bit set, out of reach of every code the
// game compares.
int altCode(unsigned char byte) {
  return 0x80 | byte;
}

}  // namespace

void KeyDecoder::feed(unsigned char byte, Millis now) {
  feed(std::string(1, static_cast<char>(byte)), now);
}

void KeyDecoder::feed(const std::string& bytes, Millis now) {
  for (char c : bytes) step(static_cast<unsigned char>(c), now);
  escapeEndsRead_ = state_ == State::escape;
}

void KeyDecoder::step(unsigned char byte, Millis now) {
  expire(now);
  switch (state_) {
    case State::ground: ground(byte, now); break;
    case State::escape: escape(byte, now); break;
    case State::csi:
    case State::ss3: sequence(byte, now); break;
    case State::mouse: mouse(now); break;
  }
}

void KeyDecoder::settleEscape(Millis now) {
  if (state_ != State::escape || !escapeEndsRead_ || awaitingReply(now)) return;
  pushKey(escapeKey);
  state_ = State::ground;
}

void KeyDecoder::expire(Millis now) {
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

Millis KeyDecoder::deadline() const {
  if (state_ == State::ground) return never;
  Millis settles = escapeTime_ + escapeDelay;
  return awaitingReply(escapeTime_) ? std::max(settles, replyWindowEnd_) : settles;
}

bool KeyDecoder::awaitingReply(Millis now) const {
  return !attributesReplied_ && now < replyWindowEnd_;
}

int KeyDecoder::popKey() {
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

int KeyDecoder::popSignalKey() {
  int key = signalKeys_.front();
  signalKeys_.pop_front();
  return key;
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
    reply(final);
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
  KeyCode key = unknown;
  if (!params_.empty() && params_[0] == '[') {
    if (params_.size() == 1 && final >= 'A' && final <= 'E') key = function(final - 'A' + 1);
  } else if (final == '~' && state_ == State::csi) {
    key = tildeKey(firstNumber(params_));
  } else {
    key = letterKey(final);
  }
  pushPair(key.lead, key.code);
}

void KeyDecoder::reply(unsigned char final) {
  if (params_[0] != '?') return;
  if (final == 'u') keyboardProtocolReplied_ = true;
  if (final == 'c') {
    attributesReplied_ = true;
    rectangularEditing_ = firstNumber(params_.substr(1)) >= seq::vt420Class &&
                          listsAttribute(params_, seq::rectangularEditing);
  }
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
  if (signalCodes_.find(static_cast<char>(code)) != std::string::npos) {
    // A burst of the same signal key acts once.
    if (std::find(signalKeys_.begin(), signalKeys_.end(), code) == signalKeys_.end()) {
      signalKeys_.push_back(code);
    }
  } else if (keys_.size() < keyCapacity) {
    keys_.push_back(code);
  }
}

void KeyDecoder::pushPair(int lead, int code) {
  if (keys_.size() + 2 > keyCapacity) return;
  keys_.push_back(lead);
  keys_.push_back(code);
}

}  // namespace console

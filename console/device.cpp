// SPDX-License-Identifier: MIT
// The device: a real terminal whatever the system, its start-up, and the sequence display.
#include "console/device.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "console/sequences.h"

namespace console {

namespace {

// How long the first menu waits for the replies to the start-up queries, and how long a reply
// split by a slow link may take to come whole.
constexpr Millis queryTimeout = 200;
constexpr Millis replyWindow = 1000;

}  // namespace

Size gridFor(Size window) {
  return {std::clamp(window.cols, minCols, maxCols), std::clamp(window.rows, minRows, maxRows)};
}

bool fitsTheGame(Size window) {
  return window.cols >= minCols && window.rows >= minRows;
}

// A VT420 or later that lists rectangular editing: xterm lists it as a VT220 too, and there
// copies nothing.
bool copiesRectangles(const std::vector<int>& attributes) {
  return !attributes.empty() && attributes[0] >= seq::vt420Class &&
         std::find(attributes.begin() + 1, attributes.end(), seq::rectangularEditing) !=
             attributes.end();
}

Millis System::now() {
  using namespace std::chrono;
  return duration<Millis, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// ---- Frames as sequences ----------------------------------------------------------------------

SequenceDisplay::SequenceDisplay(System& system, Size window, TerminalTraits traits)
    : system_(system), encoder_(gridFor(window).cols, gridFor(window).rows, traits) {}

void SequenceDisplay::show(const Screen& frame) {
  system_.send(encoder_.frame(frame));
}

void SequenceDisplay::forget() {
  encoder_.invalidate();
}

void SequenceDisplay::resize(Size window) {
  Size grid = gridFor(window);
  encoder_.resize(grid.cols, grid.rows);
}

void SequenceDisplay::message(const std::string& text) {
  encoder_.invalidate();
  system_.send(seq::syncBegin + std::string(seq::home) + seq::clearAll + text + seq::syncEnd);
}

// ---- The device -------------------------------------------------------------------------------

Device::Device(System& system, Display& display)
    : system_(system),
      display_(display),
      window_(system.size()),
      lastFrame_(gridFor(window_).cols, gridFor(window_).rows) {}

void Device::present(const Screen& screen) {
  lastFrame_ = screen;
  if (tooSmall()) return;
  display_.show(screen);
  system_.speak(screen);
  system_.setExitRow(rowBelowText(screen, window_.rows), window_.rows);
}

std::optional<Size> Device::waitInput(Millis until, KeyQueue& keys) {
  // Keys typed while the terminal was being asked are there to take: no waiting for more.
  if (!typedAhead_.empty()) until = now();
  passOnTypedAhead(keys);
  if (!tooSmall()) waitOnce(until, keys);
  while (tooSmall()) waitOnce(never, keys);
  return std::exchange(resized_, std::nullopt);
}

std::optional<Size> Device::queueArrivedKeys(KeyQueue& keys) {
  passOnTypedAhead(keys);
  waitOnce(now(), keys);
  dispatch(decoder_.settleLoneEscape(now()), keys);
  return std::exchange(resized_, std::nullopt);
}

void Device::seedRandom() {
  engine_.seed(static_cast<unsigned>(std::time(nullptr)));
}

int Device::random() {
  return static_cast<int>(engine_() >> 1);
}

void Device::exit(const Screen& screen, int status) {
  present(screen);
  system_.leave(status);
  std::abort();  // not reached: leave ends the process
}

void Device::start(const StartUp& parts) {
  if (parts.sequences) {
    // A frame cut short by a signal may have left these on.
    parts.changes->add({.sendToUndo = seq::endCutFrame});
    parts.changes->add({.send = seq::hideCursor, .sendToUndo = seq::showCursor});
    parts.changes->add({.send = seq::wrapOff, .sendToUndo = seq::wrapOn});
    makeChanges(*parts.changes);
  }
  decoder_.setSignalKeys(parts.signalKeys);
  // Enters the kitty keyboard protocol where the terminal speaks it.
  if (parts.sequences && parts.hearsReplies && askTerminal(*parts.sequences)) {
    parts.changes->add({.send = seq::keyboardDisambiguate, .sendToUndo = seq::keyboardPop});
    makeChanges(*parts.changes);
    decoder_.acceptKeyReports(true);
  }
}

bool Device::askTerminal(SequenceDisplay& display) {
  system_.send(std::string(seq::queryKeyboard) + seq::queryAttributes);
  decoder_.expectRepliesUntil(now() + replyWindow);
  waitForAttributesReply(queryTimeout);
  display.copyRectangles(copiesRectangles());
  return keyboardProtocolReplied_;
}

void Device::makeChanges(UndoList& changes) {
  changes.makeChanges([this](const char* bytes) { system_.send(bytes); });
}

void Device::waitForAttributesReply(Millis timeout) {
  Millis deadline = now() + timeout;
  while (!decoder_.attributesReplied() && now() < deadline) waitOnce(deadline, typedAhead_);
}

void Device::repaint() {
  if (tooSmall()) {
    showTooSmall();
    return;
  }
  display_.forget();
  present(Screen(lastFrame_));
}

// One wait of the system, and what it brought: keys, a resize, a resume.
void Device::waitOnce(Millis until, KeyQueue& keys) {
  WaitResult result = system_.wait(std::min(until, decoder_.deadline()));
  Millis at = now();
  if (!result.bytes.empty()) dispatch(decoder_.feed(result.bytes, at), keys);
  for (int code : result.keystrokes) keys.push(code);
  dispatch(decoder_.settleOverdue(at), keys);
  if (result.resized) {
    resize(system_.size());
  } else if (result.resumed) {
    repaint();
  }
}

void Device::dispatch(const std::vector<Decoded>& decoded, KeyQueue& keys) {
  for (const Decoded& d : decoded) {
    switch (d.kind) {
      case Decoded::Kind::key: keys.push(d); break;
      case Decoded::Kind::signalKey: system_.signalKey(d.code); break;
      case Decoded::Kind::reply:
        if (d.code == seq::keyboardReplyFinal) keyboardProtocolReplied_ = true;
        if (d.code == seq::attributesReplyFinal) attributes_ = d.numbers;
        break;
    }
  }
}

void Device::passOnTypedAhead(KeyQueue& keys) {
  while (!typedAhead_.empty()) keys.push(typedAhead_.pop());
}

void Device::resize(Size window) {
  window_ = window;
  Size grid = gridFor(window);
  display_.resize(window);
  lastFrame_.resize(grid.cols, grid.rows);
  resized_ = grid;
  repaint();
}

void Device::showTooSmall() {
  display_.message("Fereastra e prea mica: trebuie " + std::to_string(minCols) + "x" +
                   std::to_string(minRows) + ", acum " + std::to_string(window_.cols) + "x" +
                   std::to_string(window_.rows) + ".");
  system_.setExitRow(1, window_.rows);
}

}  // namespace console

// SPDX-License-Identifier: MIT
// The console services of console.h, run on a Device: the screen drawn into, the key queue,
// the waits and the random numbers.
#include "console/console.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "console/device.h"

namespace console {

namespace {

struct Session {
  Device* device = nullptr;
  Screen screen;
  KeyQueue keys;
  Millis lastSleepEnd = -never;  // where the last sleep ended, while sleeps follow one another
  Millis dropKeysUntil = -never;
};

Session& session() {
  static Session current;
  return current;
}

Screen& screen() {
  return session().screen;
}

void write(char c) {
  screen().put(c);
}

void resizeTo(std::optional<Size> size) {
  if (size) session().screen.resize(size->cols, size->rows);
}

// Keys that came while keys are being dropped are gone.
void dropEarlyKeys() {
  Session& s = session();
  if (s.device->now() < s.dropKeysUntil) s.keys.clear();
}

// Waits until `deadline`, or until a key is there when `forKey`. The screen is shown before
// any real waiting: what is drawn between two waits is never seen half done.
void wait(Millis deadline, bool forKey) {
  Session& s = session();
  bool shown = false;
  // Waiting for a key breaks the run of sleeps.
  if (forKey && s.keys.empty()) s.lastSleepEnd = -never;
  for (;;) {
    dropEarlyKeys();
    if ((forKey && !s.keys.empty()) || s.device->now() >= deadline) return;
    if (!shown) s.device->present(s.screen);
    shown = true;
    resizeTo(s.device->waitInput(deadline, s.keys));
  }
}

}  // namespace

void attach(Device& device, int cols, int rows) {
  session() = Session{&device, Screen(cols, rows), KeyQueue{}};
}

void startOn(Device& device, const StartUp& parts) {
  device.start(parts);
  attach(device, device.grid().cols, device.grid().rows);
  if (device.tooSmall()) device.repaint();
}

// Every system alike: its own part, then the device started on it.
const char* openTerminal() {
  OpenedSystem opened = openSystem();
  if (opened.refusal) return opened.refusal;
  static Device device(*opened.system, *opened.display);
  startOn(device, opened.startUp);
  opened.system->startedUp();
  return nullptr;
}

}  // namespace console

using console::resizeTo;
using console::screen;
using console::session;

Coord CursorPosition{};
ScreenText out;

// Everything written to `out` lands on the screen model; the terminal sees it at the next wait.
ScreenText& ScreenText::operator<<(std::string_view text) {
  for (char c : text) console::write(c);
  return *this;
}

ScreenText& ScreenText::operator<<(char c) {
  console::write(c);
  return *this;
}

ScreenText& ScreenText::operator<<(int number) {
  char digits[16];
  auto written = std::to_chars(digits, digits + sizeof digits, number);
  return *this << std::string_view(digits, static_cast<std::size_t>(written.ptr - digits));
}

void gotoxy(int x, int y) {
  CursorPosition.X = static_cast<std::int16_t>(x);
  CursorPosition.Y = static_cast<std::int16_t>(y);
  screen().moveTo(CursorPosition.X, CursorPosition.Y);
}

void writeAt(int x, int y, const char* text) {
  gotoxy(x, y);
  out << text;
}

void setcursor(bool visible, unsigned long size) {
  session().screen.setCursorVisible(visible);
  session().screen.setCursorSize(size == 0 ? 30 : size);
}

void clearScreen() {
  screen().clear();
}

bool keyWaiting() {
  auto& s = session();
  // An Escape typed late in the tick's wait is not held over to the next tick.
  resizeTo(s.device->queueArrivedKeys(s.keys));
  return !s.keys.empty();
}

int readKey() {
  console::wait(console::never, true);
  return session().keys.pop();
}

int readKeyEcho() {
  int code = readKey();
  // Only printable characters go back to the terminal: anything else could control it.
  if (console::isPrintable(code)) console::write(static_cast<char>(code));
  return code;
}

// Sleeps that follow one another keep one beat: each counts from where the last one ended, so
// the work between two ticks, drawing and console calls included, does not stretch them.
void sleepMs(int ms) {
  auto& s = session();
  console::Millis now = s.device->now();
  s.lastSleepEnd = (now - s.lastSleepEnd < ms ? s.lastSleepEnd : now) + ms;
  console::wait(s.lastSleepEnd, false);
}

void showScreen() {
  session().device->present(session().screen);
}

void speakInstead(std::string_view text) {
  screen().speakInstead(text);
}

void dropKeysFor(int ms) {
  auto& s = session();
  s.dropKeysUntil = std::max(s.dropKeysUntil, s.device->now() + ms);
  resizeTo(s.device->queueArrivedKeys(s.keys));
  s.keys.clear();
}

void seedRandom() {
  session().device->seedRandom();
}

int randomNumber() {
  return session().device->random();
}

void quit(int status) {
  session().device->exit(session().screen, status);
  std::abort();  // not reached: every terminal's exit leaves
}

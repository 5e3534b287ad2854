/*
 * Sends frames to a real terminal as encoded bytes and keeps the latest for repainting. The
 * derived class sends, waits and leaves; its hook after each wait may call resize, which ends in a
 * repaint. While the window is too small, frames are kept but not sent, and waiting lasts until it
 * grows.
 */
#include "console/device_terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "console/sequences.h"

namespace console {

DeviceTerminal::DeviceTerminal(int cols, int rows, bool utf8, bool lineFeedMovesDown)
    : encoder_(gridCols(cols), gridRows(rows), utf8, lineFeedMovesDown),
      lastFrame_(gridCols(cols), gridRows(rows)),
      cols_(cols),
      rows_(rows) {}

int DeviceTerminal::gridCols(int cols) {
  return std::clamp(cols, minCols, maxCols);
}

int DeviceTerminal::gridRows(int rows) {
  return std::clamp(rows, minRows, maxRows);
}

Millis DeviceTerminal::now() {
  using namespace std::chrono;
  return duration<Millis, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void DeviceTerminal::present(const Screen& screen) {
  lastFrame_ = screen;
  if (tooSmall()) return;
  send(encoder_.frame(screen));
  park(parkBelow(screen, rows_));
}

void DeviceTerminal::waitInput(Millis until, KeyDecoder& keys) {
  if (!tooSmall()) {
    waitOnce(until, keys);
    afterWait();
  }
  // The caller's deadline no longer counts here: the game is held past `until`.
  while (tooSmall()) {
    waitOnce(never, keys);
    afterWait();
  }
}

void DeviceTerminal::seedRandom() {
  engine_.seed(static_cast<unsigned>(std::time(nullptr)));
}

int DeviceTerminal::random() {
  // Dropping the lowest of 32 bits keeps the result non-negative: 4294967295 gives 2147483647.
  return static_cast<int>(engine_() >> 1);
}

void DeviceTerminal::exit(const Screen& screen, int status) {
  present(screen);
  leave(status);
  std::abort();  // not reached: leave ends the process
}

void DeviceTerminal::repaint() {
  if (tooSmall()) {
    showTooSmall();
    return;
  }
  invalidate();
  // A copy, since present assigns its argument to lastFrame_ itself.
  present(Screen(lastFrame_));
}

void DeviceTerminal::invalidate() {
  encoder_.invalidate();
}

void DeviceTerminal::showMessage(const std::string& text) {
  // The message replaces what the encoder takes as shown, so the next frame goes whole.
  encoder_.invalidate();
  send(seq::syncBegin + std::string(seq::home) + seq::clearAll + text + seq::syncEnd);
  park("\r\n");
}

void DeviceTerminal::resize(int cols, int rows) {
  // Set before repaint, which tests the new size and may print it.
  cols_ = cols;
  rows_ = rows;
  encoder_.resize(gridCols(cols), gridRows(rows));
  lastFrame_.resize(gridCols(cols), gridRows(rows));
  console::screen().resize(gridCols(cols), gridRows(rows));
  repaint();
}

void DeviceTerminal::showTooSmall() {
  showMessage("Fereastra e prea mica: trebuie " + std::to_string(minCols) + "x" +
              std::to_string(minRows) + ", acum " + std::to_string(cols_) + "x" +
              std::to_string(rows_) + ".");
}

}  // namespace console

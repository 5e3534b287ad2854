#pragma once

#include <random>
#include <string>

#include "console/encoder.h"
#include "console/terminal.h"

namespace console {

// What every real terminal shares, whatever the system: frames go out through the encoder; a
// window too small for the game says so and holds everything, time included, until it grows;
// after a resize or a resume the whole frame is painted again. The system's own part sends
// bytes, waits for input, and hands the terminal back.
class DeviceTerminal : public Terminal {
 public:
  DeviceTerminal(int cols, int rows, bool utf8, bool lineFeedMovesDown);

  Millis now() override;
  void present(const Screen& screen) override;
  void waitInput(Millis until, KeyDecoder& keys) override;
  void seedRandom() override;
  int random() override;
  [[noreturn]] void exit(const Screen& screen, int status) override;

  // Shows the last frame whole, or why it cannot be shown.
  void repaint();
  // Whether frames may copy rectangles of the screen: the terminal said it can.
  void copyRectangles(bool on) { encoder_.setRectangleCopy(on); }

  // The size of the grid kept for a window of `cols` by `rows`: at least what the game needs,
  // at most the largest kept, whatever the window reports.
  static int gridCols(int cols);
  static int gridRows(int rows);

 protected:
  virtual void send(const std::string& bytes) = 0;
  // One wait for input until `until`, feeding what arrives to `keys`.
  virtual void waitOnce(Millis until, KeyDecoder& keys) = 0;
  // After each wait: takes note of what changed meanwhile (size, suspension).
  virtual void afterWait() = 0;
  // The bytes that put the cursor below what the program leaves, for when it hands back the
  // terminal.
  virtual void park(const std::string& bytes) = 0;
  // Puts the terminal back as it was found and ends the process.
  [[noreturn]] virtual void leave(int status) = 0;
  // What the terminal shows is not known any more.
  virtual void invalidate();
  // Shows only `text`, at the top-left.
  virtual void showMessage(const std::string& text);

  void resize(int cols, int rows);
  const Screen& lastFrame() const { return lastFrame_; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  bool tooSmall() const { return cols_ < minCols || rows_ < minRows; }

 private:
  void showTooSmall();

  Encoder encoder_;
  Screen lastFrame_;
  int cols_;
  int rows_;
  std::mt19937 engine_;
};

}  // namespace console

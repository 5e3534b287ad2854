// The grid the game keeps for a real terminal, whatever size the window reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "console/device_terminal.h"

using console::DeviceTerminal;
using console::maxCols;
using console::maxRows;

namespace {

// A real terminal's shared part, with the system's part only taking note of what it is given.
class RecordingTerminal : public DeviceTerminal {
 public:
  // The window's size goes to the base class as it is, but the shared screen is attached with the
  // bounded one: 10000x10000 attaches 512x256.
  RecordingTerminal(int cols, int rows) : DeviceTerminal(cols, rows, true, true) {
    console::attach(*this, gridCols(cols), gridRows(rows));
  }
  // The attachment is global and refers to this object, so it must end with it; the next pass of
  // the loop attaches a terminal of its own.
  ~RecordingTerminal() override { console::detach(); }

  using DeviceTerminal::lastFrame;
  using DeviceTerminal::resize;

  // Gathers the bytes of every send until a test clears it, whereas `parked` holds only the last
  // ones given.
  std::string sent;
  std::string parked;

 protected:
  void send(const std::string& bytes) override { sent += bytes; }
  void waitOnce(console::Millis, console::KeyDecoder&) override {}
  void afterWait() override {}
  void park(const std::string& bytes) override { parked = bytes; }
  // Must not return, so it aborts: a test that got here would stop at once.
  [[noreturn]] void leave(int) override { std::abort(); }
};

}  // namespace

TEST(WindowGrid, KeptGridStaysBetweenTheGamesSizeAndTheBound) {
  struct Case {
    int window;
    int cols;
    int rows;
  };
  for (Case c : {Case{0, 131, 36},
                 {1, 131, 36},
                 {36, 131, 36},
                 {131, 131, 131},
                 {200, 200, 200},
                 {256, 256, 256},
                 {257, 257, 256},
                 {512, 512, 256},
                 {513, 512, 256},
                 {10000, 512, 256},
                 {65535, 512, 256}}) {
    EXPECT_EQ(DeviceTerminal::gridCols(c.window), c.cols) << c.window;
    EXPECT_EQ(DeviceTerminal::gridRows(c.window), c.rows) << c.window;
  }
}

TEST(WindowGrid, HugeWindowKeepsTheBoundedGridAndDrawsOnlyWithinIt) {
  // Opened that large, or grown to it.
  for (bool grown : {false, true}) {
    SCOPED_TRACE(grown ? "grown" : "opened");
    RecordingTerminal terminal(grown ? 131 : 10000, grown ? 36 : 10000);
    if (grown) terminal.resize(10000, 10000);
    console::Screen& screen = console::screen();
    ASSERT_EQ(screen.cols(), maxCols);
    ASSERT_EQ(screen.rows(), maxRows);
    // The frame the terminal keeps must have the screen's bounded size too, whether opened large
    // or grown.
    EXPECT_EQ(terminal.lastFrame().cols(), maxCols);
    EXPECT_EQ(terminal.lastFrame().rows(), maxRows);

    screen.put('A');
    screen.moveTo(maxCols - 1, maxRows - 1);
    screen.put('Z');
    terminal.sent.clear();
    terminal.present(screen);
    EXPECT_NE(terminal.sent.find('Z'), std::string::npos);
    static const std::regex absoluteMove("\x1b\\[(\\d+)(?:;(\\d+))?H");
    for (std::sregex_iterator move(terminal.sent.begin(), terminal.sent.end(), absoluteMove), end;
         move != end; ++move) {
      // The message leaves out the leading escape byte, so that a failure prints as text and moves
      // no cursor.
      EXPECT_LE(std::stoi((*move)[1]), maxRows) << move->str().substr(1);
      // Without a column the second group is empty, and std::stoi would throw on it.
      if ((*move)[2].matched) {
        EXPECT_LE(std::stoi((*move)[2]), maxCols) << move->str().substr(1);
      }
    }
    // Text on the grid's last row: the cursor leaves on the window's next one.
    EXPECT_EQ(terminal.parked, "\x1b[" + std::to_string(maxRows) + "H\n");
  }
}

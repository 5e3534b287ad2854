// SPDX-License-Identifier: MIT
// The grid the game keeps for a real terminal, whatever size the window reports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/device.h"
#include "support/control_sequences.h"
#include "support/fake_system.h"

using console::Device;
using console::fitsTheGame;
using console::gridFor;
using console::maxCols;
using console::maxRows;
using console::SequenceDisplay;
using console::Size;

// A window fits the game only as wide and as high as it needs, both: one large enough in one
// dimension alone is too small.
TEST(WindowGrid, AWindowFitsOnlyWhenBothItsDimensionsDo) {
  const struct {
    Size window;
    bool fits;
  } cases[] = {
      {{131, 36}, true},  {{200, 60}, true},  {{131, 9001}, true}, {{130, 36}, false},
      {{131, 35}, false}, {{140, 30}, false}, {{120, 40}, false},  {{9001, 35}, false},
      {{120, 30}, false}, {{0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitsTheGame(c.window), c.fits) << c.window.cols << "x" << c.window.rows;
  }
}

// Each window value serves as both width and height, so one row of the table tests both limits: 36
// is raised to 131 columns but is kept as 36 rows, and 257 is kept as columns but cut to 256 rows.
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
    Size grid = gridFor({c.window, c.window});
    EXPECT_EQ(grid.cols, c.cols) << c.window;
    EXPECT_EQ(grid.rows, c.rows) << c.window;
  }
}

TEST(WindowGrid, HugeWindowKeepsTheBoundedGridAndDrawsOnlyWithinIt) {
  // Opened that large, or grown to it.
  for (bool grown : {false, true}) {
    SCOPED_TRACE(grown ? "grown" : "opened");
    FakeSystem system(grown ? Size{131, 36} : Size{10000, 10000});
    SequenceDisplay display(system, system.size(), {});
    Device device(system, display);
    if (grown) {
      system.resize(0, {10000, 10000});
      console::KeyQueue keys;
      // An empty result would mean the growth went unreported, and the checks below would then run
      // on the old grid.
      std::optional<Size> grid = device.waitInput(1, keys);
      ASSERT_TRUE(grid);
    }
    console::Screen screen(device.grid().cols, device.grid().rows);
    ASSERT_EQ(screen.cols(), maxCols);
    ASSERT_EQ(screen.rows(), maxRows);

    // The first letter goes where a new screen's cursor starts, the second in the last cell.
    // Screen positions count from 0 and cursor moves from 1, so the largest move allowed is
    // maxRows;maxCols itself.
    screen.put('A');
    screen.moveTo(maxCols - 1, maxRows - 1);
    screen.put('Z');
    // Drops what was sent before, so that only this one frame's bytes are searched.
    system.sent.clear();
    device.present(screen);
    EXPECT_NE(system.sent.find('Z'), std::string::npos);
    for (const ControlSequence& move : controlSequences(system.sent)) {
      if (move.ending != "H") continue;
      std::vector<int> at = numbers(move.parameters);
      EXPECT_LE(at[0], maxRows) << move.parameters;
      // A move may give the row alone, so the column is read only when present.
      if (at.size() > 1) {
        EXPECT_LE(at[1], maxCols) << move.parameters;
      }
    }
    // Text on the grid's last row: the cursor leaves on the window's next one.
    EXPECT_EQ(system.exitRow, "\x1b[" + std::to_string(maxRows + 1) + "H");
  }
}

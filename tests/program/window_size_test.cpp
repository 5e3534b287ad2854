// SPDX-License-Identifier: MIT
// The real program in windows far larger than any screen: it plays in the top-left corner and
// keeps only a bounded grid, whatever size the terminal reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "console/sequences.h"
#include "support/pty.h"
#include "support/texts.h"

namespace seq = console::seq;

namespace {

// Far more than the game needs at any size it keeps, far less than a grid the size of the
// window would take.
constexpr long memoryBoundKb = 50 * 1024;

struct Size {
  int cols;
  int rows;
};

std::string describe(Size size) {
  return std::to_string(size.cols) + "x" + std::to_string(size.rows);
}

// The game's peak memory is read from /proc, which only Linux has.
void expectBoundedMemory(const PtyGame& game) {
#ifdef __linux__
  long peak = game.peakMemoryKb();
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, memoryBoundKb);
#else
  (void)game;
#endif
}

}  // namespace

TEST(WindowSize, HugeWindowShowsTheMenuAndLeavesCleanly) {
  for (Size size : {Size{10000, 10000}, Size{65535, 65535}, Size{65535, 40}, Size{200, 65535}}) {
    SCOPED_TRACE(describe(size));
    PtyGame game({}, size.cols, size.rows);
    ASSERT_TRUE(game.waitFor(menuPrompt));
    expectBoundedMemory(game);
    game.type("3");
    int status = game.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(WindowSize, GrowingHugeMidGameRepaintsAndPlaysOn) {
  PtyGame game;
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("1");
  ASSERT_TRUE(game.waitFor(startPrompt));
  game.type("x");
  ASSERT_TRUE(game.waitFor(birdTop));

  const std::string repaint = std::string(seq::syncBegin) + seq::home + seq::clearAll;
  for (Size size : {Size{65535, 65535}, Size{131, 36}}) {
    SCOPED_TRACE(describe(size));
    game.resize(size.cols, size.rows);
    ASSERT_TRUE(game.waitFor(repaint));
    expectBoundedMemory(game);
  }
  game.type("\x1b");  // back to the menu, from the game or from its end
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("3");
  int status = game.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

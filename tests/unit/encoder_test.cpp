// SPDX-License-Identifier: MIT
#include "console/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/sequences.h"
#include "support/recorded_game.h"

using console::Encoder;
using console::Screen;

TEST(Encoder, FrameIsSynchronizedAndUnchangedScreenSendsNothing) {
  Encoder encoder(131, 36);
  Screen screen;
  screen.moveTo(10, 5);
  screen.put("Apasa");
  std::string first = encoder.frame(screen);
  EXPECT_EQ(first.rfind(console::seq::syncBegin, 0), 0u);
  EXPECT_TRUE(first.ends_with(console::seq::syncEnd));
  EXPECT_NE(first.find(console::seq::clearAll), std::string::npos);
  EXPECT_EQ(encoder.frame(screen), "");
}

TEST(Encoder, SmallChangesCostFewBytes) {
  const std::size_t wrapping = sizeof console::seq::syncBegin + sizeof console::seq::syncEnd - 2;
  Encoder encoder(131, 36);
  Screen screen;
  screen.setCursorVisible(false);
  for (int y = 0; y < 36; ++y) screen.set(0, y, console::borderCell);
  encoder.frame(screen);

  screen.set(40, 20, '#');
  EXPECT_EQ(encoder.frame(screen).size() - wrapping, std::string("\x1b[21;41H#").size());
  screen.set(41, 20, '#');  // the cursor is already there
  EXPECT_EQ(encoder.frame(screen).size() - wrapping, 1u);
  screen.set(41, 21, '#');  // one row down: a line feed and one column back
  EXPECT_LE(encoder.frame(screen).size() - wrapping, 5u);
}

TEST(Encoder, LineFeedsOnlyWhereTheyMoveStraightDown) {
  for (bool lineFeedMovesDown : {true, false}) {
    Encoder encoder(131, 36, true, lineFeedMovesDown);
    Screen screen;
    screen.setCursorVisible(false);
    encoder.frame(screen);
    screen.set(10, 10, '#');
    encoder.frame(screen);
    screen.set(10, 11, '#');
    std::string frame = encoder.frame(screen);
    EXPECT_EQ(frame.find('\n') != std::string::npos, lineFeedMovesDown);
  }
}

namespace {

// FNV-1a, 64 bits: a fingerprint of a byte stream.
std::uint64_t fingerprint(const std::string& bytes, std::uint64_t hash = 14695981039346656037u) {
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

}  // namespace

// The plain encoder's output on the recorded game, pinned by its size and fingerprint as it was
// before the encoder could copy rectangles: a terminal that cannot gets the same bytes as ever.
TEST(Encoder, RecordedGameSendsTheSameBytesAsEver) {
  RecordedGame game = recordGame();
  Encoder encoder(131, 36);
  encoder.setRectangleCopy(false);
  std::size_t total = 0;
  std::uint64_t hash = fingerprint("");
  for (const Screen& frame : game.frames) {
    std::string bytes = encoder.frame(frame);
    total += bytes.size();
    hash = fingerprint(bytes, hash);
  }
  EXPECT_EQ(game.frames.size(), 1115u);
  EXPECT_EQ(total, 577347u);
  EXPECT_EQ(hash, 3346288146682837630u);
}

namespace {

// The playfield as the game draws it: the border, the side panel's title and pipes whose left
// columns are `pipes`, open on rows 8 to 17.
Screen playfield(const std::vector<int>& pipes) {
  Screen screen;
  screen.setCursorVisible(false);
  for (int x = 0; x <= 130; ++x) screen.set(x, 0, console::borderCell);
  for (int x = 0; x <= 130; ++x) screen.set(x, 35, console::borderCell);
  for (int y = 1; y < 35; ++y) {
    for (int x : {0, 70, 130}) screen.set(x, y, console::borderCell);
  }
  screen.moveTo(95, 2);
  screen.put("VELMORINTAS");
  for (int left : pipes) {
    for (int y = 1; y <= 34; ++y) {
      if (y < 8 || y > 17) screen.moveTo(left, y), screen.put("###");
    }
  }
  return screen;
}

}  // namespace

TEST(Encoder, CopiesARectangleOnlyWhereThatSendsFewerBytes) {
  const struct {
    const char* name;
    std::function<void(Screen&)> change;
    bool lostTerminal;
    bool copies;
  } cases[] = {
      {"the pipes slid two columns left",
       [](Screen& s) {
         s = playfield({28, 64});
       },
       false, true},
      {"the pipes slid one column right",
       [](Screen& s) {
         s = playfield({31, 67});
       },
       false, true},
      {"the score changed, nothing slid", [](Screen& s) { s.moveTo(97, 5), s.put("SCOR: 1"); },
       false, false},
      {"one cell slid", [](Screen& s) { s.set(40, 20, '#'), s.set(42, 20, ' '); }, false, false},
      {"the pipes slid, but what the terminal shows is not known",
       [](Screen& s) {
         s = playfield({28, 64});
       },
       true, false},
  };
  for (const auto& c : cases) {
    Encoder plain(131, 36);
    Encoder copying(131, 36);
    copying.setRectangleCopy(true);
    Screen screen = playfield({30, 66});
    screen.set(42, 20, '#');
    plain.frame(screen);
    copying.frame(screen);
    if (c.lostTerminal) {
      plain.invalidate();
      copying.invalidate();
    }
    c.change(screen);
    std::string plainBytes = plain.frame(screen);
    std::string copyBytes = copying.frame(screen);
    if (c.copies) {
      EXPECT_NE(copyBytes.find(console::seq::copyRectangle), std::string::npos) << c.name;
      EXPECT_LT(copyBytes.size() * 2, plainBytes.size()) << c.name;
    } else {
      EXPECT_EQ(copyBytes, plainBytes) << c.name;
    }
  }
}

// The issue's goal for the recorded game: at most 100 bytes a frame at the median, and in all at
// most a fifth of the 678,402 bytes ncurses sends for the same frames (make bench).
TEST(Encoder, RecordedGameCostsAFifthOfNcursesWithRectangleCopies) {
  RecordedGame game = recordGame();
  Encoder encoder(131, 36);
  encoder.setRectangleCopy(true);
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (const Screen& frame : game.frames) {
    sizes.push_back(encoder.frame(frame).size());
    total += sizes.back();
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_LE(sizes[sizes.size() / 2], 100u);
  EXPECT_LE(total * 5, 678402u);
}

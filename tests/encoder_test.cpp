#include "console/encoder.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "console/sequences.h"
#include "recorded_game.h"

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
  std::size_t total = 0;
  std::uint64_t hash = fingerprint("");
  for (const Screen& frame : game.frames) {
    std::string bytes = encoder.frame(frame);
    total += bytes.size();
    hash = fingerprint(bytes, hash);
  }
  EXPECT_EQ(game.frames.size(), 1114u);
  EXPECT_EQ(total, 577276u);
  EXPECT_EQ(hash, 15183343410949914174u);
}

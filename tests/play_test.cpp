/*
 * Plays whole games in virtual time and checks the frames they leave behind. A test first queues
 * the random gaps and the timed keys, then calls play(), which uses them up, and last reads the
 * bird's row, the pipes' columns and the texts out of the recorded frames. The first frame is the
 * start prompt, then comes one for each tick, then the game-over screen unless Escape ended the
 * game. The final test skips the game loop and calls collision() on the game's global state
 * directly.
 */
#include "game/play.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/console.h"
#include "console/virtual_terminal.h"
#include "game/scene.h"
#include "game_helpers.h"

using console::Millis;
using console::Screen;

namespace {

constexpr Millis tick = 100;
const std::string escape = "\x1b";

// Ticks are counted from 1; tick k's keystroke is read at (k - 1) * 100 ms.
Millis duringTick(int k) {
  // The middle of tick k, after its keystroke was read, so a key typed then acts in tick k + 1:
  // duringTick(1) is 50 ms, and tick 2 reads at 100 ms.
  return (k - 1) * tick + tick / 2;
}

// A player who watches the screen and presses space whenever the bird is drawn below
// `target`, or never when `target` is negative.
class Player : public console::VirtualTerminal {
 public:
  int target = -1;

  void present(const Screen& screen) override {
    VirtualTerminal::present(screen);
    int row = birdRow(screen);
    // Rows count downwards, so a greater row is lower. Where no bird is drawn the row is -1, and
    // no key is typed. The 10 ms put the key after this tick's read, so the jump shows in the next
    // frame.
    if (target >= 0 && row > target) type(now() + 10, " ");
  }
};

class Play : public ::testing::Test {
 protected:
  Player terminal;

  // Every pipe gets the same gap.
  void gaps(int gap) {
    // Values 14 apart leave the same remainder: a gap of 10 queues 7, 21, 35 and so on, each 7
    // modulo 14, which is the gap less 3.
    for (int i = 0; i < 20; ++i) terminal.chooseRandom({gap - 3 + 14 * i});
  }

  // Starts at the prompt with a key, before any other typed at time 0, plays, and answers the
  // game-over screen if it comes.
  void run() {
    // Were this typed at 0 or later, a test's own key at time 0 would answer the prompt instead of
    // acting in tick 1.
    terminal.type(-1, "x");
    // Far later than any game here lasts: it closes the game-over screen, which would otherwise
    // wait for a key that never comes.
    terminal.type(1'000'000, "q");
    play();
  }

  // The frames of the ticks, in order: all but the start prompt and the game-over screen.
  std::vector<Screen> ticks() const {
    std::vector<Screen> frames;
    for (std::size_t i = 1; i < terminal.frames().size(); ++i) {
      const Screen& screen = terminal.frames()[i].screen;
      if (!shows(screen, "AI PIERDUT")) frames.push_back(screen);
    }
    return frames;
  }

  std::vector<int> birdRows() const {
    std::vector<int> rows;
    for (const Screen& screen : ticks()) rows.push_back(birdRow(screen));
    return rows;
  }

  bool endedWithGameOver() const { return shows(terminal.frames().back().screen, "AI PIERDUT"); }
};

// The bird starts from row 5 and drops one row a tick: row 6 in tick 1, row 33 in tick 28.
std::vector<int> falling(int ticks) {
  std::vector<int> rows;
  for (int k = 1; k <= ticks; ++k) rows.push_back(5 + k);
  return rows;
}

}  // namespace

TEST_F(Play, StartPromptWaitsWithAnEmptyPlayfield) {
  gaps(10);
  run();
  const Screen& prompt = terminal.frames().front().screen;
  EXPECT_EQ(prompt.text(10, 5, 18), "Apasa orice tasta ");
  EXPECT_EQ(birdRow(prompt), -1);
  EXPECT_EQ(pipeColumns(prompt), std::vector<int>{});
  EXPECT_EQ(prompt.text(97, 5, 7), "SCOR: 0");
  std::vector<Screen> frames = ticks();
  const Screen& first = frames.front();
  // The prompt must be wiped by the first tick, not merely left behind the bird.
  EXPECT_EQ(first.text(10, 5, 22), std::string(22, ' '));
  EXPECT_EQ(birdRow(first), 6);
  EXPECT_EQ(pipeColumns(first), std::vector<int>{66});
}

TEST_F(Play, SidePanelTexts) {
  gaps(10);
  run();
  std::vector<Screen> frames = ticks();
  const Screen& screen = frames.front();
  const struct {
    int x, y;
    const char* text;
  } texts[] = {{95, 2, "VELMORINTAS"},    {96, 4, "----------"}, {96, 6, "----------"},
               {96, 12, "Cum se joaca:"}, {99, 13, "-------- "}, {94, 14, " Apasa spacebar "},
               {97, 15, "ca sa sari"},    {97, 5, "SCOR: 0"}};
  for (auto t : texts)
    EXPECT_EQ(screen.text(t.x, t.y, static_cast<int>(std::strlen(t.text))), t.text);
}

TEST_F(Play, WithoutJumpsTheBirdFallsOutInTick28) {
  gaps(10);
  run();
  std::vector<Screen> frames = ticks();
  ASSERT_EQ(frames.size(), 28u);
  EXPECT_EQ(birdRows(), falling(28));
  // Pipes enter at column 66 and move two columns a tick, so after 17 moves the first is at 66 -
  // 34 = 32.
  EXPECT_EQ(pipeColumns(frames[17]), std::vector<int>{32});        // tick 18
  EXPECT_EQ(pipeColumns(frames[18]), (std::vector<int>{30, 66}));  // tick 19: the next pipe enters
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // Index k + 1 steps over the prompt's frame. Each tick is drawn at the moment its key is read,
    // the first at time 0.
    EXPECT_EQ(terminal.frames()[k + 1].time, static_cast<Millis>(k) * tick);
  }
  EXPECT_TRUE(endedWithGameOver());
  EXPECT_EQ(score, 0);
}

TEST_F(Play, GameOverScreen) {
  gaps(10);
  run();
  const Screen& screen = terminal.frames().back().screen;
  const std::string lines[] = {
      "",
      "                --------------------------",
      "                -------- AI PIERDUT :( -------",
      "                --------------------------",
      "",
      "                Apasa orice tasta sa reajungi la meniu.",
      "",
  };
  // Rows are compared at their full width of 131, so remains of the playfield or side panel would
  // fail.
  for (int y = 0; y < 7; ++y)
    EXPECT_EQ(screen.row(y), lines[y] + std::string(131 - lines[y].size(), ' '));
  EXPECT_FALSE(shows(screen, "SCOR"));
}

TEST_F(Play, PassingPipesScoresEvery18Ticks) {
  gaps(10);
  // With gap 10 the safe rows are 10 to 20. The bird is seen in row 15, jumps two rows to 13 and
  // falls back, so it stays within 13 to 15 once there.
  terminal.target = 14;
  terminal.type(duringTick(101), escape);
  run();
  std::vector<Screen> frames = ticks();
  ASSERT_EQ(frames.size(), 101u);
  EXPECT_FALSE(endedWithGameOver());
  for (int k = 1; k <= 101; ++k) {
    // The first pipe is passed in tick 34 and the next ones 18 ticks apart, in ticks 52, 70 and
    // 88, which makes 4 by tick 101.
    int expected = k <= 33 ? 0 : 1 + (k - 34) / 18;
    EXPECT_EQ(frames[k - 1].text(97, 5, 8), "SCOR: " + std::to_string(expected) + " ")
        << "tick " << k;
  }
  EXPECT_EQ(pipeColumns(frames[32]), (std::vector<int>{2, 38}));  // tick 33, 36 columns apart
  EXPECT_EQ(pipeColumns(frames[33]), std::vector<int>{36});       // tick 34, after the pass
  EXPECT_EQ(score, 4);
}

TEST_F(Play, JumpingEveryTickClimbsToRowOneAndNoHigher) {
  gaps(10);
  terminal.type(0, " ");
  for (int k = 2; k <= 7; ++k) terminal.type(duringTick(k - 1), " ");
  terminal.type(duringTick(7), escape);
  run();
  // A jump rises two rows, from 5 to 3 to 1. From row 1 or 2 it would pass the top, so the key is
  // spent and the bird falls one row; hence 1, 2, 3 over and over.
  EXPECT_EQ(birdRows(), (std::vector<int>{3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(Play, OneKeystrokePerTick) {
  gaps(10);
  terminal.type(duringTick(1), "  ");
  terminal.type(duringTick(5), escape);
  run();
  // Both spaces arrive at 50 ms, but ticks 2 and 3 take one each, so the bird rises twice, from 6
  // to 4 to 2.
  EXPECT_EQ(birdRows(), (std::vector<int>{6, 4, 2, 3, 4}));
}

TEST_F(Play, EscapeLeavesAtOnceWithoutTheGameOverScreen) {
  gaps(10);
  terminal.type(duringTick(3), escape);
  run();
  EXPECT_EQ(ticks().size(), 3u);
  EXPECT_FALSE(endedWithGameOver());
  // The screen model as play() left it, not the last frame shown: border and score remain, bird
  // and pipes are gone.
  const Screen& left = console::screen();
  EXPECT_EQ(left.at(0, 0), console::borderCell);
  EXPECT_EQ(left.text(97, 5, 7), "SCOR: 0");
  EXPECT_EQ(birdRow(left), -1);
  EXPECT_EQ(pipeColumns(left), std::vector<int>{});
}

TEST_F(Play, EscapeAtTheStartPromptStartsTheGame) {
  gaps(10);
  terminal.type(0, escape);
  terminal.type(1000, escape);
  // Calls play() directly, as run() would answer the prompt with its own key before the Escape.
  // Ticks then start at 50 ms, and the second Escape settles at 1050 ms, just when tick 11 would
  // read.
  play();
  EXPECT_EQ(ticks().size(), 10u);  // the Escape at the prompt took 50 ms to settle
  EXPECT_EQ(birdRow(ticks().front()), 6);
}

TEST_F(Play, ArrowKeysNeitherJumpNorLeave) {
  gaps(10);
  for (int k : {1, 9, 15}) terminal.type(duringTick(k), "\x1b[A\x1b[B\x1bOD");
  run();
  // An arrow key's bytes begin with Escape: an unbroken fall shows that none jumped, and the
  // game-over screen that none left the game.
  EXPECT_EQ(birdRows(), falling(28));
  EXPECT_TRUE(endedWithGameOver());
}

TEST_F(Play, KeyWaitingAtTheFallClosesTheGameOverScreen) {
  gaps(10);
  terminal.type(0, "x");
  // Typed at 2750 ms, after tick 28 read its key at 2700 ms, so it is still unread when the bird
  // falls out.
  terminal.type(duringTick(28), " ");
  play();  // without the waiting key this would wait for ever
  EXPECT_EQ(ticks().size(), 28u);
  EXPECT_TRUE(shows(console::screen(), "AI PIERDUT"));
}

TEST_F(Play, HitShowsTheGameOverScreenWithoutPause) {
  gaps(16);  // safe rows 16 to 26
  // Keeps the bird in rows 4 to 6, well above the gap, so the first live hit test must strike.
  terminal.target = 5;
  run();
  // The hit test is first live in tick 30, whose frame the game-over screen replaces at once.
  std::vector<Screen> frames = ticks();
  ASSERT_EQ(frames.size(), 29u);
  EXPECT_EQ(pipeColumns(frames.back()).front(), 10);
  EXPECT_TRUE(endedWithGameOver());
  // Tick 30 begins at 2900 ms, and the game-over screen carries that very time.
  EXPECT_EQ(terminal.frames().back().time, 29 * tick);
}

TEST(Collision, OnlyTheLeadingPipeInReachAndOnlyTheUpperRowCount) {
  console::VirtualTerminal terminal;
  gapPos[0] = 7;
  // Were the second pipe tested too, its gap at 30 would make hits of rows 7 to 17, where none is
  // expected.
  gapPos[1] = 30;
  for (int travel : {58, 60, 62, 64, 66, 68}) {
    pipePos[0] = travel;
    // The loop variable is the game's own birdPos, which collision() reads.
    for (birdPos = 1; birdPos <= 34; ++birdPos) {
      // Travel 60 is still out of reach and 62 is in it. A gap at 7 leaves rows 7 to 17 free, both
      // ends included.
      int expected = travel > 60 && (birdPos < 7 || birdPos > 17) ? 1 : 0;
      EXPECT_EQ(collision(), expected) << "travel " << travel << ", bird " << birdPos;
    }
  }
}

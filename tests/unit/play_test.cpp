// SPDX-License-Identifier: MIT
// The game loop and its rules on the virtual terminal: ticks, jumps, pipes, score and hits.
#include "game/play.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "console/console.h"
#include "game/scene.h"
#include "record/record.h"
#include "support/files.h"
#include "support/game_helpers.h"
#include "support/temp_folder.h"
#include "support/texts.h"
#include "support/virtual_terminal.h"

using console::Millis;
using console::Screen;

namespace {

constexpr Millis tick = 100;
const std::string escape = "\x1b";

// Ticks are counted from 1; tick k's keystroke is read at (k - 1) * 100 ms.
Millis duringTick(int k) {
  return (k - 1) * tick + tick / 2;
}

// What the game held when a frame was shown.
struct State {
  int bird;
  int travel;
  int gap;
};

// A player who keeps the bird around `aim` rows below the leading pipe's gap parameter,
// pressing space whenever the bird is drawn lower than that; never when unset.
class Player : public console::VirtualTerminal {
 public:
  std::optional<int> aim;
  // The player stops pressing then, and the bird falls.
  Millis aimUntil = console::never;
  std::vector<State> states;  // one per frame

  void present(const Screen& screen) override {
    VirtualTerminal::present(screen);
    states.push_back({birdPos, pipePos[0], gapPos[0]});
    if (aim && now() < aimUntil && birdPos > gapPos[0] + *aim) type(now() + 10, " ");
  }

  // The pipes get these gaps, in order, over and over.
  void gaps(const std::vector<int>& list) {
    for (int i = 0; i < 40; ++i) {
      int gap = list[static_cast<std::size_t>(i) % list.size()];
      chooseRandom({gap - 3 + 14 * i});
    }
  }

  // Starts at the prompt with a key, before any other typed at time 0, plays, and answers the
  // game-over screen if it comes.
  void run() {
    type(-1, "x");
    type(1'000'000, "q");
    play();
  }

  // The frames of the ticks, in order: all but the start prompt and the game-over screen.
  std::vector<Screen> ticks() const {
    std::vector<Screen> screens;
    for (std::size_t i = 1; i < frames().size(); ++i) {
      if (!shows(frames()[i].screen, gameOver)) screens.push_back(frames()[i].screen);
    }
    return screens;
  }

  std::vector<int> birdRows() const {
    std::vector<int> rows;
    for (const Screen& screen : ticks()) rows.push_back(birdRow(screen));
    return rows;
  }

  bool endedWithGameOver() const { return shows(frames().back().screen, gameOver); }
};

// Gap parameters that differ from pipe to pipe, so that a pipe taking another's gap shows.
const std::vector<int> mixedGaps = {10, 4, 16, 7, 13, 3, 11, 15, 5, 9};

class Play : public ::testing::Test {
 protected:
  Player terminal;

  void gaps(const std::vector<int>& list) { terminal.gaps(list); }
  void run() { terminal.run(); }
  std::vector<Screen> ticks() const { return terminal.ticks(); }
  std::vector<int> birdRows() const { return terminal.birdRows(); }
  bool endedWithGameOver() const { return terminal.endedWithGameOver(); }
};

// The gap parameter of the pipe whose left column is x: the row above its first open row.
int pipeGap(const Screen& screen, int x) {
  for (int y = 1; y <= 34; ++y) {
    if (screen.text(x, y, 3) != "###") return y - 1;
  }
  return -1;
}

// A row of the screen that shows `text` from its start.
std::string padded(const std::string& text) {
  return text + std::string(131 - text.size(), ' ');
}

std::vector<int> falling(int ticks) {
  std::vector<int> rows;
  for (int k = 1; k <= ticks; ++k) rows.push_back(5 + k);
  return rows;
}

}  // namespace

TEST_F(Play, StartPromptWaitsWithAnEmptyPlayfield) {
  gaps(mixedGaps);
  run();
  const Screen& prompt = terminal.frames().front().screen;
  EXPECT_EQ(prompt.text(10, 5, 18), startPrompt + " ");
  EXPECT_EQ(birdRow(prompt), -1);
  EXPECT_EQ(pipeColumns(prompt), std::vector<int>{});
  EXPECT_EQ(prompt.text(97, 5, 7), "SCOR: 0");
  EXPECT_EQ(prompt.spokenText(), "SCOR: 0");
  std::vector<Screen> frames = ticks();
  const Screen& first = frames.front();
  EXPECT_EQ(first.text(10, 5, 22), std::string(22, ' '));
  EXPECT_EQ(birdRow(first), 6);
  EXPECT_EQ(pipeColumns(first), std::vector<int>{66});
}

TEST_F(Play, SidePanelTexts) {
  gaps(mixedGaps);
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
  gaps(mixedGaps);
  run();
  std::vector<Screen> frames = ticks();
  ASSERT_EQ(frames.size(), 28u);
  EXPECT_EQ(birdRows(), falling(28));
  EXPECT_EQ(pipeColumns(frames[17]), std::vector<int>{32});        // tick 18
  EXPECT_EQ(pipeColumns(frames[18]), (std::vector<int>{30, 66}));  // tick 19: the next pipe enters
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(terminal.frames()[k + 1].time, static_cast<Millis>(k) * tick);
  }
  EXPECT_TRUE(endedWithGameOver());
  EXPECT_EQ(score, 0);
}

TEST_F(Play, GameOverScreen) {
  gaps(mixedGaps);
  run();
  const Screen& screen = terminal.frames().back().screen;
  for (int y = 0; y < 7; ++y) EXPECT_EQ(screen.row(y), padded(gameOverLines[y]));
  EXPECT_FALSE(shows(screen, "SCOR"));
  // heard whole, the score on it and the record's line below, not as the game's score alone
  std::string heard = screen.spokenText();
  const std::string top =
      "--------------------------\n"
      "-------- AI PIERDUT :( -------\n"
      "--------------------------\n"
      "Apasa orice tasta sa reajungi la meniu.\n"
      "Scorul tau: 0\n";
  EXPECT_EQ(heard.substr(0, top.size()), top);
  EXPECT_EQ(heard.substr(top.size()),
            screen.row(8).substr(16, screen.row(8).find_last_not_of(' ') - 15));
}

TEST(PlayRecord, GameOverScreenShowsTheScoreAndTheRecordBelow) {
  const struct {
    const char* what;
    std::optional<std::string> before;  // the record file's text, none when missing
    std::string line;
    std::optional<std::string> after;
    bool keptNowhere = false;
  } cases[] = {
      {"no record yet", std::nullopt, "Record nou! 3", record::recordText(3)},
      {"a lower record", record::recordText(2), "Record nou! 3", record::recordText(3)},
      {"an equal record", record::recordText(3), "Record: 3", record::recordText(3)},
      {"a higher record", record::recordText(15), "Record: 15", record::recordText(15)},
      {"a file that is no record", "hello\n", "Recordul nu poate fi citit.", record::recordText(3)},
      {"nowhere to keep it", std::nullopt, "Recordul nu poate fi salvat.", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    std::string folder = temp / "velmorintas";
    if (c.before) {
      std::filesystem::create_directory(folder);
      writeFile(folder + "/record", *c.before);
    }
    record::setRecordFolder(c.keptNowhere ? "" : folder);
    Player terminal;
    terminal.gaps(mixedGaps);
    terminal.aim = 4;
    // The player stops after two pipes; the bird falls through a third.
    terminal.aimUntil = duringTick(60);
    terminal.run();
    record::setRecordFolder("");
    ASSERT_TRUE(terminal.endedWithGameOver());
    ASSERT_EQ(score, 3);
    const Screen& screen = terminal.frames().back().screen;
    std::vector<std::string> lines = gameOverLines;
    lines.insert(lines.end(), {"                Scorul tau: 3", "                " + c.line, ""});
    for (int y = 0; y < 10; ++y) EXPECT_EQ(screen.row(y), padded(lines[y])) << "row " << y;
    EXPECT_EQ(readFile(folder + "/record"), c.after);
  }
}

TEST(PlayRecord, GameLeftWithEscapeKeepsNoRecord) {
  TempFolder temp;
  std::string folder = temp / "velmorintas";
  std::filesystem::create_directory(folder);
  writeFile(folder + "/record", record::recordText(1));
  record::setRecordFolder(folder);
  Player terminal;
  terminal.gaps(mixedGaps);
  terminal.aim = 4;
  terminal.type(duringTick(60), escape);
  terminal.run();
  record::setRecordFolder("");
  EXPECT_FALSE(terminal.endedWithGameOver());
  EXPECT_EQ(score, 2);
  EXPECT_EQ(readFile(folder + "/record"), record::recordText(1));
}

TEST_F(Play, PassingPipesScoresEvery18Ticks) {
  gaps(mixedGaps);
  terminal.aim = 4;
  terminal.type(duringTick(101), escape);
  run();
  std::vector<Screen> frames = ticks();
  ASSERT_EQ(frames.size(), 101u);
  EXPECT_FALSE(endedWithGameOver());
  for (int k = 1; k <= 101; ++k) {
    int expected = k <= 33 ? 0 : 1 + (k - 34) / 18;
    EXPECT_EQ(frames[k - 1].text(97, 5, 8), "SCOR: " + std::to_string(expected) + " ")
        << "tick " << k;
    // a screen reader hears the score alone, not the playfield
    EXPECT_EQ(frames[k - 1].spokenText(), "SCOR: " + std::to_string(expected)) << "tick " << k;
  }
  EXPECT_EQ(pipeColumns(frames[32]), (std::vector<int>{2, 38}));  // tick 33, 36 columns apart
  EXPECT_EQ(pipeColumns(frames[33]), std::vector<int>{36});       // tick 34, after the pass
  EXPECT_EQ(score, 4);
}

TEST_F(Play, JumpingEveryTickClimbsToRowOneAndNoHigher) {
  gaps(mixedGaps);
  terminal.type(0, " ");
  for (int k = 2; k <= 7; ++k) terminal.type(duringTick(k - 1), " ");
  terminal.type(duringTick(7), escape);
  run();
  EXPECT_EQ(birdRows(), (std::vector<int>{3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(Play, OneKeystrokePerTick) {
  gaps(mixedGaps);
  terminal.type(duringTick(1), "  ");
  terminal.type(duringTick(5), escape);
  run();
  EXPECT_EQ(birdRows(), (std::vector<int>{6, 4, 2, 3, 4}));
}

TEST_F(Play, EscapeLeavesAtOnceWithoutTheGameOverScreen) {
  gaps(mixedGaps);
  terminal.type(duringTick(3), escape);
  run();
  EXPECT_EQ(ticks().size(), 3u);
  EXPECT_FALSE(endedWithGameOver());
  Screen left = terminal.showing();
  EXPECT_EQ(left.at(0, 0), console::borderCell);
  EXPECT_EQ(left.text(97, 5, 7), "SCOR: 0");
  EXPECT_EQ(birdRow(left), -1);
  EXPECT_EQ(pipeColumns(left), std::vector<int>{});
}

TEST_F(Play, EscapeAtTheStartPromptStartsTheGame) {
  gaps(mixedGaps);
  terminal.type(0, escape);
  terminal.type(1000, escape);
  play();
  EXPECT_EQ(ticks().size(), 10u);  // the Escape at the prompt took 50 ms to settle
  EXPECT_EQ(birdRow(ticks().front()), 6);
}

TEST_F(Play, ArrowKeysNeitherJumpNorLeave) {
  gaps(mixedGaps);
  for (int k : {1, 9, 15}) terminal.type(duringTick(k), "\x1b[A\x1b[B\x1bOD");
  run();
  EXPECT_EQ(birdRows(), falling(28));
  EXPECT_TRUE(endedWithGameOver());
}

// Taps meant for the bird never close the game-over screen unseen: keys typed in the last tick
// and in the screen's first half second are dropped, and never reach the menu; the first key
// after that closes it.
TEST_F(Play, GameOverScreenTakesNoKeyInItsFirstHalfSecond) {
  gaps(mixedGaps);
  const Millis shown = 28 * tick;  // the bird falls out as tick 28's wait ends
  terminal.type(0, "x");
  terminal.type(duringTick(27), "abc");
  terminal.type(duringTick(28), "  ");
  terminal.type(shown, "d");
  terminal.type(shown + 250, " ");
  terminal.type(shown + 499, "1");
  terminal.type(shown + 1000, "q");
  terminal.type(shown + 1100, "2");
  play();
  EXPECT_EQ(ticks().size(), 28u);
  EXPECT_EQ(terminal.now(), shown + 1000) << "closed by a key of its first half second";
  EXPECT_TRUE(endedWithGameOver());
  EXPECT_EQ(readKey(), '2') << "a dropped key reached the menu";
}

TEST_F(Play, HitShowsTheGameOverScreenWithoutPause) {
  gaps({16});  // safe rows 16 to 26
  terminal.aim = -11;
  run();
  // The hit test is first live in tick 30, whose frame the game-over screen replaces at once.
  std::vector<Screen> frames = ticks();
  ASSERT_EQ(frames.size(), 29u);
  EXPECT_EQ(pipeColumns(frames.back()).front(), 10);
  EXPECT_TRUE(endedWithGameOver());
  EXPECT_EQ(terminal.frames().back().time, 29 * tick);
}

TEST_F(Play, EachPipeKeepsItsGapFromEntryToPass) {
  gaps(mixedGaps);
  terminal.aim = 4;
  terminal.type(duringTick(130), escape);
  run();
  std::vector<Screen> frames = ticks();
  ASSERT_EQ(frames.size(), 130u);
  std::vector<int> entered;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    for (int x : pipeColumns(frames[k])) {
      int gap = pipeGap(frames[k], x);
      if (x == 66) {
        entered.push_back(gap);
      } else {
        ASSERT_GT(k, 0u);
        EXPECT_EQ(gap, pipeGap(frames[k - 1], x + 2)) << "tick " << k + 1 << ", column " << x;
      }
    }
  }
  // Pipes enter in ticks 1, 19, 37 and so on, with the gaps in the order they were chosen.
  EXPECT_EQ(entered, std::vector<int>(mixedGaps.begin(), mixedGaps.begin() + 8));
  EXPECT_EQ(score, 6);
}

TEST(PlayOverlap, PipeStaysDrawnWhereTheBirdSharesItsCells) {
  const struct {
    const char* edge;
    int aim;
    int bird;    // the bird's row, counted from the gap parameter
    int shared;  // the row bird and pipe share, likewise
  } edges[] = {
      {"upper line on the upper pipe's last row", 1, 0, 0},
      {"lower line on the lower pipe's first row", 9, 10, 11},
  };
  for (auto edge : edges) {
    Player terminal;
    terminal.gaps(mixedGaps);
    terminal.aim = edge.aim;
    terminal.type(duringTick(110), escape);
    terminal.run();
    ASSERT_FALSE(terminal.endedWithGameOver()) << edge.edge;
    int seen = 0;
    for (std::size_t i = 0; i < terminal.states.size(); ++i) {
      const State& state = terminal.states[i];
      if (state.travel < 64 || state.bird != state.gap + edge.bird) continue;
      const Screen& screen = terminal.frames()[i].screen;
      EXPECT_EQ(screen.text(70 - state.travel, state.gap + edge.shared, 3), "###")
          << edge.edge << ", travel " << state.travel;
      ++seen;
    }
    EXPECT_GE(seen, 3) << edge.edge;
  }
}

TEST(PlayEscape, EscapeLateInATickWaitEndsTheGameInTheNextTick) {
  for (Millis into : {1, 50, 95, 99}) {
    Player terminal;
    terminal.gaps(mixedGaps);
    terminal.type(2 * tick + into, escape);  // during tick 3's wait
    terminal.run();
    EXPECT_EQ(terminal.ticks().size(), 3u) << into << " ms into the wait";
    EXPECT_FALSE(terminal.endedWithGameOver()) << into;
  }
}

TEST(PlayEscape, EscapeThenAnotherKeyInQuickSuccessionLeaves) {
  const struct {
    const char* name;
    std::vector<std::pair<Millis, std::string>> typed;  // ms into tick 3's wait, bytes
  } cases[] = {
      {"space 5 ms later", {{50, escape}, {55, " "}}},
      {"space in the same read", {{50, escape + " "}}},
      {"a letter 1 ms later", {{50, escape}, {51, "q"}}},
      {"an arrow key 2 ms later", {{50, escape}, {52, "\x1b[A"}}},
  };
  for (const auto& c : cases) {
    Player terminal;
    terminal.gaps(mixedGaps);
    for (const auto& [into, bytes] : c.typed) terminal.type(2 * tick + into, bytes);
    terminal.run();
    EXPECT_EQ(terminal.ticks().size(), 3u) << c.name;
    EXPECT_FALSE(terminal.endedWithGameOver()) << c.name;
  }
}

TEST(PlayEscape, KeySequenceSplitAcrossReadsIsStillOneKey) {
  // Slow links split a key's sequence; its parts come a few milliseconds apart, within one
  // tick's wait.
  const std::vector<std::string> sequences[] = {
      {escape, "[A"}, {escape + "[", "B"}, {escape, "[1;5", "C"}, {escape, "O", "D"}};
  for (const auto& parts : sequences) {
    for (Millis gap : {1, 5, 20}) {
      Player terminal;
      terminal.gaps(mixedGaps);
      for (int k : {1, 9, 15}) {
        Millis at = (k - 1) * tick + 10;
        for (const std::string& part : parts) {
          terminal.type(at, part);
          at += gap;
        }
      }
      terminal.run();
      EXPECT_EQ(terminal.birdRows(), falling(28)) << parts[1] << ", " << gap << " ms apart";
      EXPECT_TRUE(terminal.endedWithGameOver());
    }
  }
}

TEST(Collision, HitRuleAtItsEdges) {
  const struct {
    int travel;
    int bird;
    int hit;
  } cases[] = {
      // Gap parameter 7: the bird's upper row may stand from 7 to 17.
      {62, 6, 1}, {62, 7, 0},  {62, 17, 0}, {62, 18, 1}, {64, 12, 0}, {66, 1, 1},
      {68, 6, 1}, {68, 7, 0},  {68, 17, 0}, {68, 18, 1}, {68, 33, 1}, {60, 1, 0},
      {60, 6, 0}, {60, 18, 0}, {60, 33, 0}, {58, 18, 0},
  };
  for (auto c : cases) {
    pipeFlag[0] = 1;
    pipeFlag[1] = 1;
    pipePos[0] = c.travel;
    pipePos[1] = 66;  // the following pipe, in reach too, with another gap: never tested
    gapPos[0] = 7;
    gapPos[1] = 16;
    birdPos = c.bird;
    EXPECT_EQ(collision(), c.hit) << "travel " << c.travel << ", bird " << c.bird;
  }
}

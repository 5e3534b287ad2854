// SPDX-License-Identifier: MIT
// The real program in a pseudo-terminal, with the test answering as different terminals do.
#include "support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "console/sequences.h"
#include "record/record.h"
#include "support/files.h"
#include "support/held_lock.h"
#include "support/pty_answers.h"
#include "support/temp_folder.h"

namespace seq = console::seq;

namespace {

const std::string unreadableLine = "Recordul nu poate fi citit.";

// From the menu, a game started and the bird in the air.
::testing::AssertionResult startedPlaying(PtyGame& game) {
  game.type("1");
  if (!game.waitFor(startPrompt)) return ::testing::AssertionFailure() << "no game";
  game.type("x");
  if (!game.waitFor(birdTop)) return ::testing::AssertionFailure() << "no bird";
  return ::testing::AssertionSuccess();
}

// Bytes that are no keys left the game at the menu as it was: still running, and the next key
// taken.
::testing::AssertionResult stillTakesKeys(PtyGame& game) {
  game.drain(300);
  if (game.wait(0) != -1) return ::testing::AssertionFailure() << "the game ended";
  game.type("2");
  if (!game.waitFor(instructionsTitle)) {
    return ::testing::AssertionFailure() << "keys after it were lost";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(KittyKeyboard, EscapeReportLeavesTheGameAndCtrlCReportInterrupts) {
  PtyGame game(asKitty);
  ASSERT_TRUE(tookKittyAnswers(game));
  ASSERT_TRUE(startedPlaying(game));
  game.type("\x1b[27u");
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("\x1b[99;5u");
  int status = game.wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(game.waitFor(seq::keyboardPop, 0));
  EXPECT_TRUE(game.waitFor(seq::showCursor, 0));
}

// The game leads a session of its own here, with no job control shell to continue it, so the
// system drops the stop: the terminal is handed back and taken again at once. Under a shell the
// game stops until `fg` (program/terminal_end_to_end.sh).
TEST(KittyKeyboard, CtrlZReportHandsTheTerminalBackAndTakesItAgain) {
  PtyGame game(asKitty);
  ASSERT_TRUE(tookKittyAnswers(game));
  game.type("\x1b[122;5u");
  EXPECT_TRUE(game.waitFor(seq::keyboardPop));
  EXPECT_TRUE(game.waitFor(seq::showCursor));
  EXPECT_TRUE(game.waitFor(seq::hideCursor));
  EXPECT_TRUE(game.waitFor(seq::keyboardDisambiguate));
  EXPECT_TRUE(game.waitFor(menuPrompt));  // repainted whole
  game.type("3");
  int status = game.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Stopped by a signal it cannot catch, the game takes the terminal back when continued.
TEST(KittyKeyboard, ContinueAfterAStopTakesTheTerminalBack) {
  PtyGame game(asKitty);
  ASSERT_TRUE(tookKittyAnswers(game));
  ::kill(game.pid(), SIGSTOP);
  int status = game.wait(3000, PtyGame::Until::endedOrStopped);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  ::kill(game.pid(), SIGCONT);
  EXPECT_TRUE(game.waitFor(seq::hideCursor));
  EXPECT_TRUE(game.waitFor(seq::keyboardDisambiguate));
  EXPECT_TRUE(game.waitFor(menuPrompt));  // repainted whole
  game.type("3");
  status = game.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KittyKeyboard, NotEnabledWhereTheTerminalDoesNotAnswer) {
  for (bool answersAttributes : {true, false}) {
    PtyGame game(answering(answersAttributes ? attributesReply : ""));
    ASSERT_TRUE(game.waitFor(seq::queryAttributes));
    ASSERT_TRUE(game.waitFor(menuPrompt, 2000)) << answersAttributes;
    game.type("3");
    ASSERT_EQ(game.wait(), 0);
    EXPECT_EQ(game.output().find(seq::keyboardDisambiguate), std::string::npos);
  }
}

// Over a slow link the answers come well after the question, but within the time the game gives
// them: it must keep the keyboard protocol and the rectangle copies all the same. The terminal
// takes no output until the test reads, so the game asks after the test began reading, and waits
// 200 ms from its question; the answers go 60 ms after the test saw the question, so 60 ms after
// it was asked at the least. Answers the test has written within 150 ms of the start of reading
// are there before the game's wait can end, with 50 ms to spare for the terminal to pass them
// on. A try in which the machine kept the test from answering by then tells nothing, and is made
// again; a machine that never lets it is told, and the test skipped.
TEST(KittyKeyboard, KeptWhenTheTerminalAnswersLateButInTime) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const std::string vt420Reply = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  const int tries = 10;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    PtyGame::Start full;
    full.full = true;
    PtyGame game(full);
    ASSERT_TRUE(game.waitForGameModes()) << "the game never took the terminal";
    Clock::time_point reading = Clock::now();
    ASSERT_TRUE(game.waitFor(startQueries, 10'000));
    std::this_thread::sleep_until(Clock::now() + 60ms);
    game.type(kittyReply + vt420Reply);
    auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - reading);
    if (answered > 150ms) {
      std::cout << "try " << attempt << ": answered " << answered.count()
                << " ms after reading began, too late to tell\n";
      continue;
    }
    ASSERT_TRUE(game.waitFor(seq::keyboardDisambiguate)) << "the late answer taken for none";
    ASSERT_TRUE(game.waitFor(menuPrompt));
    ASSERT_TRUE(startedPlaying(game));
    for (int tick = 0; tick < 5; ++tick) ASSERT_TRUE(game.waitFor(seq::syncEnd));
    game.type("\x1b");
    ASSERT_TRUE(game.waitFor(menuPrompt));
    game.type("3");
    ASSERT_EQ(game.wait(), 0);
    EXPECT_NE(game.output().find(seq::copyRectangle), std::string::npos)
        << "no rectangle copied after the late answer";
    return;
  }
  GTEST_SKIP() << "in " << tries
               << " tries the machine never let the test answer in the game's time";
}

// Replies that come after the game stopped waiting for them would start the game if taken for
// keys. The game asked before the test saw its question, so a second and a little after that it
// holds nothing for a reply, however slowly the machine let it or the test go.
TEST(KittyKeyboard, LateRepliesNeverReachTheGame) {
  using namespace std::chrono_literals;
  PtyGame game;
  ASSERT_TRUE(game.waitFor(startQueries));
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("1");
  ASSERT_TRUE(game.waitFor(startPrompt));
  std::this_thread::sleep_until(asked + 1100ms);
  game.type("\x1b[?1u\x1b[?1;2c");
  game.drain(300);
  EXPECT_EQ(game.output().find(birdTop), std::string::npos) << "a reply was taken for a key";
  game.type("x");
  ASSERT_TRUE(game.waitFor(birdTop));
  game.type("\x1b");
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("3");
  EXPECT_EQ(game.wait(), 0);
}

TEST(Terminal, HangUpEndsTheProgramPromptly) {
  PtyGame game;
  ASSERT_TRUE(game.waitFor(menuPrompt));
  ASSERT_TRUE(startedPlaying(game));
  game.hangUp();
  int status = game.wait();
  EXPECT_NE(status, -1) << "still running after the terminal went away";
}

// Started under nohup, the game cannot be ended by the hang-up signal: the terminal going away
// must still end it at once, with its status, whether it waits for a key or for a tick.
TEST(Terminal, HangUpWhileItsSignalIsIgnoredEndsTheProgramWithStatusOne) {
  for (bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "during a game" : "in the menu");
    PtyGame game({}, 131, 36, {"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", VELMORINTAS_BINARY});
    ASSERT_TRUE(game.waitFor(menuPrompt));
    if (playing) {
      ASSERT_TRUE(startedPlaying(game));
    }
    game.hangUp();
    int status = game.wait();
    ASSERT_NE(status, -1) << "still running after the terminal went away";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
}

// A window too small shows its message as one update, as every frame is, when the game starts
// in it and when it shrinks during a game.
TEST(Terminal, TheTooSmallMessageIsOneSynchronizedUpdate) {
  const std::string atStart = tooSmallMessage(100, 30);
  const std::string midGame = tooSmallMessage(120, 30);
  PtyGame game({}, 100, 30);
  ASSERT_TRUE(game.waitFor(atStart));
  game.resize(131, 36);
  ASSERT_TRUE(game.waitFor(menuPrompt));
  ASSERT_TRUE(startedPlaying(game));
  game.resize(120, 30);
  ASSERT_TRUE(game.waitFor(midGame));
  game.resize(131, 36);
  ASSERT_TRUE(game.waitFor(birdTop));
  game.type("\x1b");
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("3");
  ASSERT_EQ(game.wait(), 0);

  const std::string& out = game.output();
  int seen = 0;
  for (const std::string& message : {atStart, midGame}) {
    for (std::size_t at = out.find(message); at != std::string::npos;
         at = out.find(message, at + 1), ++seen) {
      std::size_t begun = out.rfind(seq::syncBegin, at);
      std::size_t ended = out.rfind(seq::syncEnd, at);
      std::size_t ends = out.find(seq::syncEnd, at);
      std::size_t next = out.find(seq::syncBegin, at);
      EXPECT_TRUE(begun != std::string::npos && (ended == std::string::npos || ended < begun))
          << message << ": not within an update begun";
      EXPECT_TRUE(ends != std::string::npos && (next == std::string::npos || ends < next))
          << message << ": not ending its update";
    }
  }
  EXPECT_EQ(seen, 2);
}

TEST(Terminal, EveryFrameIsOneSynchronizedUpdate) {
  PtyGame game;
  ASSERT_TRUE(game.waitFor(menuPrompt));
  ASSERT_TRUE(startedPlaying(game));
  game.drain(500);
  game.type("\x1b");
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("3");
  ASSERT_EQ(game.wait(), 0);
  const std::string& out = game.output();
  std::size_t begins = 0;
  std::size_t ends = 0;
  for (std::size_t at = out.find(seq::syncBegin); at != std::string::npos;
       at = out.find(seq::syncBegin, at + 1))
    ++begins;
  for (std::size_t at = out.find(seq::syncEnd); at != std::string::npos;
       at = out.find(seq::syncEnd, at + 1))
    ++ends;
  EXPECT_GT(begins, 5u);
  EXPECT_EQ(ends, begins + 1);  // and once more on the way out
}

TEST(Terminal, CopiesRectanglesOnlyWhereTheAttributesSayItCan) {
  const struct {
    const char* terminal;
    std::string reply;
    bool copies;
  } terminals[] = {
      {"xterm as a VT420", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", true},
      {"xterm as a VT220", "\x1b[?62;1;2;6;9;15;16;22;28c", false},
      {"kitty", "\x1b[?62;c", false},
  };
  for (const auto& t : terminals) {
    PtyGame game(answering(t.reply));
    ASSERT_TRUE(game.waitFor(seq::queryAttributes)) << t.terminal;
    ASSERT_TRUE(game.waitFor(menuPrompt)) << t.terminal;
    ASSERT_TRUE(startedPlaying(game));
    for (int tick = 0; tick < 5; ++tick) ASSERT_TRUE(game.waitFor(seq::syncEnd)) << t.terminal;
    game.type("\x1b");
    ASSERT_TRUE(game.waitFor(menuPrompt)) << t.terminal;
    game.type("3");
    ASSERT_EQ(game.wait(), 0) << t.terminal;
    EXPECT_EQ(game.output().find(seq::copyRectangle) != std::string::npos, t.copies) << t.terminal;
  }
}

// What a terminal sends besides keys, after the game's start-up wait: it has drawn the menu.
TEST(StrayBytes, NeverActAsKeys) {
  const struct {
    const char* name;
    std::string waiting;  // there before the game asks, read in its start-up wait
    std::vector<std::pair<int, std::string>> sent;  // ms after the menu was seen, bytes
  } cases[] = {
      {"a mouse click report", "", {{50, "\x1b[M 3!"}, {60, "\x1b[M#3!"}}},
      {"a kitty key report with the protocol off", "", {{50, "\x1b[99;5u\x1b[51u"}}},
      // Keys the menu passes over, while a reply split after its Escape may still come: the
      // Escape read alone in the start-up wait, the '[' well after it, and the key after that.
      {"a lone Escape and then '[' before the terminal answered", "\x1b", {{250, "["}}},
  };
  for (const auto& c : cases) {
    PtyGame game(answering(c.waiting));
    ASSERT_TRUE(game.waitFor(menuPrompt, 10'000)) << c.name;
    int at = 0;
    for (const auto& [ms, bytes] : c.sent) {
      game.drain(ms - at);
      at = ms;
      game.type(bytes);
    }
    EXPECT_TRUE(stillTakesKeys(game)) << c.name;
  }
}

// A device attributes reply split by a slow link: its first part read in the game's start-up
// wait, the rest after the menu is up, within the second the game holds a reply cut short for.
// The first part is there before the game asks, and the game draws the menu only after reading
// what was there and waiting 200 ms; the rest goes when the test sees the menu. The terminal
// takes no output until the test reads, so the game asks after the test began reading: the rest,
// written within 800 ms of that, comes within the game's second with 200 ms to spare for it to be
// read. A try in which the machine kept the test from sending it by then tells nothing, and is
// made again; a machine that never lets it is told, and the test skipped.
TEST(StrayBytes, AReplySplitByASlowLinkNeverActsAsKeys) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const int tries = 10;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    PtyGame::Start start = answering("\x1b[?63;1");
    start.full = true;
    PtyGame game(start);
    ASSERT_TRUE(game.waitForGameModes()) << "the game never took the terminal";
    Clock::time_point reading = Clock::now();
    ASSERT_TRUE(game.waitFor(menuPrompt, 10'000));
    game.type(";3c");  // '3' would end the game, were the rest taken for keys
    auto sent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - reading);
    if (sent > 800ms) {
      std::cout << "try " << attempt << ": the rest sent " << sent.count()
                << " ms after reading began, too late to tell\n";
      continue;
    }
    EXPECT_TRUE(stillTakesKeys(game));
    return;
  }
  GTEST_SKIP() << "in " << tries << " tries the machine never let the test send the rest in the "
               << "game's time";
}

TEST(RecordBetweenRuns, GameOverShowsTheRecordKept) {
  const struct {
    const char* what;
    std::optional<std::string> before;  // the record file, none when missing
    std::string line;
    std::optional<std::string> after;
    std::optional<std::string> aside;  // record.corrupt
    bool homeless = false;
  } cases[] = {
      {"a record", record::recordText(7), "Record: 7", record::recordText(7), std::nullopt},
      {"no record yet", std::nullopt, "Record: 0", std::nullopt, std::nullopt},
      {"a file that is no record", "hello\n", "Recordul nu poate fi citit.", std::nullopt,
       "hello\n"},
      {"no usable folder", std::nullopt, "Recordul nu poate fi salvat.", std::nullopt, std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder state;
    std::string folder = state / "velmorintas";
    if (c.before) {
      ::mkdir(folder.c_str(), 0700);
      std::ofstream(folder + "/record", std::ios::binary) << *c.before;
    }
    std::vector<std::string> environment = {"XDG_STATE_HOME=" + state.str()};
    if (c.homeless) environment = {"XDG_STATE_HOME=relative", "HOME=" + (state / "missing")};
    PtyGame game(environment);
    ASSERT_TRUE(game.waitFor(menuPrompt));
    ASSERT_TRUE(startedPlaying(game));
    ASSERT_TRUE(game.waitFor(gameOver, 10'000));  // the bird falls out 2.8 s in
    EXPECT_TRUE(game.waitFor(scoreLabel + "0"));
    EXPECT_TRUE(game.waitFor(c.line));
    game.drain(600);  // the screen takes no key in its first half second
    game.type("x");
    ASSERT_TRUE(game.waitFor(menuPrompt));
    game.type("3");
    EXPECT_EQ(game.wait(), 0);
    EXPECT_EQ(readFile(folder + "/record"), c.after);
    EXPECT_EQ(readFile(folder + "/record.corrupt"), c.aside);
  }
}

// A player tapping on as the bird dies, before the game-over screen or just after it appears,
// still sees it, with its record line: those keys are dropped, never reaching the menu, however
// long the record's save waits for another game; a key after both closes it.
TEST(GameOver, TapsAtTheEndNeverCloseTheScreenUnseen) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* what;
    bool tapsBefore;             // taps in the last ticks, more than the game takes one a tick
    std::vector<int> tapsAfter;  // ms after the screen was seen
    int saveMs = 0;  // how long another game holds the record's lock after the screen was seen
  } cases[] = {
      {"taps in the last ticks", true, {}},
      {"taps just after the screen appears", false, {0, 100, 200}},
      {"both", true, {0, 100, 200}},
      {"a tap while the save waits for another game", false, {100}, 1500},
      {"taps in the last ticks, the save waiting for another game", true, {}, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder state;
    std::optional<HeldLock> lock;
    if (c.saveMs > 0) {
      lock.emplace(state / "velmorintas");
      ASSERT_TRUE(lock->held());
      // A game of no score saves only to move a file that is no record aside.
      writeFile(state / "velmorintas/record", "not a record\n");
    }
    PtyGame game({"XDG_STATE_HOME=" + state.str()});
    ASSERT_TRUE(game.waitFor(menuPrompt));
    // The screen comes 27 ticks of 100 ms after the game starts at the earliest, and drops
    // keys for half a second, or until the record's line when the save waits for another
    // game. A tap the test can only type after that, and 150 ms less for the game to read it,
    // may rightly close the screen, and is left out: a loaded machine may show the screen to
    // the test late.
    Clock::time_point deaf = Clock::time_point::max();
    if (!lock) deaf = Clock::now() + 2700ms + 500ms - 150ms;
    int left = 0;
    auto tap = [&] {
      if (Clock::now() < deaf) {
        game.type("x");
      } else {
        ++left;
      }
    };
    ASSERT_TRUE(startedPlaying(game));
    bool over = false;
    if (c.tapsBefore) {
      game.drain(2000);  // the bird falls out in tick 28
      for (int taps = 0; taps < 100 && !over; ++taps) {
        tap();
        over = game.waitFor(gameOver, 40);
      }
    }
    // The bird falls out about 2.8 s after it appears: room to spare for a loaded machine.
    ASSERT_TRUE(over || game.waitFor(gameOver, 10'000));
    int at = 0;
    for (int ms : c.tapsAfter) {
      game.drain(ms - at);
      at = ms;
      tap();
    }
    if (left > 0) std::cout << c.what << ": " << left << " taps left out, too late to tell\n";
    if (lock) {
      game.drain(c.saveMs - at);
      at = c.saveMs;
      lock->letGo();
    }
    EXPECT_TRUE(game.waitFor(c.saveMs > 0 ? unreadableLine : recordLabel + "0"))
        << "the record line never came";
    game.drain(std::max(1000 - at, 500));
    if (game.waitFor(menuPrompt, 0)) {
      ADD_FAILURE() << "the screen was closed by a tap";
      continue;
    }
    game.type("y");
    ASSERT_TRUE(game.waitFor(menuPrompt));
    std::size_t shown = game.output().size();
    game.drain(300);
    EXPECT_EQ(game.output().size(), shown) << "a dropped key reached the menu";
    game.type("3");
    EXPECT_EQ(game.wait(), 0);
  }
}

// Saving the record may wait for another game's lock: the screen comes first, the record's line
// when the save is done, or when it gave up after a few seconds on a game that never lets go.
TEST(GameOver, ShownBeforeTheRecordIsSaved) {
  for (bool letGo : {true, false}) {
    SCOPED_TRACE(letGo ? "the lock let go" : "the lock never let go");
    TempFolder state;
    HeldLock lock(state / "velmorintas");
    ASSERT_TRUE(lock.held());
    // A game of no score saves only to move a file that is no record aside.
    writeFile(state / "velmorintas/record", "not a record\n");
    PtyGame game({"XDG_STATE_HOME=" + state.str()});
    ASSERT_TRUE(game.waitFor(menuPrompt));
    ASSERT_TRUE(startedPlaying(game));
    // About 2.8 s after the bird appears; 5 s later had it waited for the save.
    ASSERT_TRUE(game.waitFor(gameOver, 6000)) << "the screen waited for the record";
    EXPECT_TRUE(game.waitFor(scoreLabel + "0", 0));
    game.drain(600);  // past the half second in which the screen takes no key
    EXPECT_FALSE(game.waitFor("Record", 0)) << "saved while another game held the lock";
    if (letGo) lock.letGo();
    // Whether it moved the file aside or gave up, the line says the record could not be read.
    EXPECT_TRUE(game.waitFor(unreadableLine, 30'000)) << "the save never ended";
    game.type("x");
    ASSERT_TRUE(game.waitFor(menuPrompt));
    game.type("3");
    EXPECT_EQ(game.wait(), 0);
  }
}

TEST(KeyFlood, MemoryStaysFlatUnderAPaste) {
#ifndef __linux__
  GTEST_SKIP() << "the game's peak memory is read from /proc, which only Linux has";
#endif
  // Too small a window: the game holds every key while it waits. A sanitizer's holding pool of
  // freed memory would count as the game's own.
  PtyGame game({"ASAN_OPTIONS=quarantine_size_mb=1"}, 100, 30);
  ASSERT_TRUE(game.waitFor(tooSmallMessage(100, 30)));
  long before = game.peakMemoryKb();
  game.type(std::string(16 << 20, 'x'));  // four bytes a key, were every key kept
  game.drain(200);
  EXPECT_LT(game.peakMemoryKb() - before, 12 * 1024);
  game.resize(131, 36);
  ASSERT_TRUE(game.waitFor(menuPrompt, 10000));
  game.type("3");
  EXPECT_EQ(game.wait(10000), 0);
}

// SPDX-License-Identifier: MIT
// The real program in a pseudo-terminal, with the test answering as different terminals do.
#include "support/pty.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "console/record.h"
#include "console/sequences.h"
#include "temp_folder.h"

namespace seq = console::seq;

namespace {

const std::string menuPrompt = "Alege optiunea(1,2,3):";
const std::string kittyReply = "\x1b[?0u";
const std::string attributesReply = "\x1b[?62;22c";

// Answers the start-up queries as a terminal with the kitty keyboard protocol does.
void answerAsKitty(PtyGame& game) {
  ASSERT_TRUE(game.waitFor(std::string(seq::queryKeyboard) + seq::queryAttributes));
  game.type(kittyReply + attributesReply);
  ASSERT_TRUE(game.waitFor(seq::keyboardDisambiguate));
  ASSERT_TRUE(game.waitFor(menuPrompt));
}

// The file's text, none when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void startPlaying(PtyGame& game) {
  game.type("1");
  ASSERT_TRUE(game.waitFor("Apasa orice tasta"));
  game.type("x");
  ASSERT_TRUE(game.waitFor("/--o\\"));
}

}  // namespace

TEST(KittyKeyboard, EscapeReportLeavesTheGameAndCtrlCReportInterrupts) {
  PtyGame game;
  answerAsKitty(game);
  startPlaying(game);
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
// game stops until `fg` (terminal_end_to_end.sh).
TEST(KittyKeyboard, CtrlZReportHandsTheTerminalBackAndTakesItAgain) {
  PtyGame game;
  answerAsKitty(game);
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
  PtyGame game;
  answerAsKitty(game);
  ::kill(game.pid(), SIGSTOP);
  int status = game.wait(3000, true);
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
    PtyGame game;
    ASSERT_TRUE(game.waitFor(seq::queryAttributes));
    if (answersAttributes) game.type(attributesReply);
    ASSERT_TRUE(game.waitFor(menuPrompt, 2000)) << answersAttributes;
    game.type("3");
    ASSERT_EQ(game.wait(), 0);
    EXPECT_EQ(game.output().find(seq::keyboardDisambiguate), std::string::npos);
  }
}

TEST(KittyKeyboard, LateRepliesNeverReachTheGame) {
  PtyGame game;
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("1");
  ASSERT_TRUE(game.waitFor("Apasa orice tasta"));
  // Replies that come after the start-up wait would start the game if taken for keys.
  game.type("\x1b[?1u\x1b[?1;2c");
  game.drain(300);
  EXPECT_EQ(game.output().find("/--o\\"), std::string::npos) << "a reply was taken for a key";
  game.type("x");
  ASSERT_TRUE(game.waitFor("/--o\\"));
  game.type("\x1b");
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("3");
  EXPECT_EQ(game.wait(), 0);
}

TEST(Terminal, HangUpEndsTheProgramPromptly) {
  PtyGame game;
  ASSERT_TRUE(game.waitFor(menuPrompt));
  startPlaying(game);
  game.hangUp();
  int status = game.wait();
  EXPECT_NE(status, -1) << "still running after the terminal went away";
}

TEST(Terminal, EveryFrameIsOneSynchronizedUpdate) {
  PtyGame game;
  ASSERT_TRUE(game.waitFor(menuPrompt));
  startPlaying(game);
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
    PtyGame game;
    ASSERT_TRUE(game.waitFor(seq::queryAttributes)) << t.terminal;
    game.type(t.reply);
    ASSERT_TRUE(game.waitFor(menuPrompt)) << t.terminal;
    startPlaying(game);
    for (int tick = 0; tick < 5; ++tick) ASSERT_TRUE(game.waitFor(seq::syncEnd)) << t.terminal;
    game.type("\x1b");
    ASSERT_TRUE(game.waitFor(menuPrompt)) << t.terminal;
    game.type("3");
    ASSERT_EQ(game.wait(), 0) << t.terminal;
    EXPECT_EQ(game.output().find(seq::copyRectangle) != std::string::npos, t.copies) << t.terminal;
  }
}

TEST(StrayBytes, NeverActAsKeys) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> sent;  // ms after the query, bytes
  } cases[] = {
      {"a mouse click report", {{250, "\x1b[M 3!"}, {260, "\x1b[M#3!"}}},
      {"a device attributes reply split by a slow link", {{5, "\x1b[?63;1"}, {85, ";3c"}}},
      {"a kitty key report with the protocol off", {{250, "\x1b[99;5u\x1b[51u"}}},
  };
  for (const auto& c : cases) {
    PtyGame game;
    ASSERT_TRUE(game.waitFor(seq::queryAttributes)) << c.name;
    int at = 0;
    for (const auto& [ms, bytes] : c.sent) {
      game.drain(ms - at);
      at = ms;
      game.type(bytes);
    }
    ASSERT_TRUE(game.waitFor(menuPrompt)) << c.name;
    game.drain(300);
    EXPECT_EQ(game.wait(0), -1) << c.name << ": the game ended";
    game.type("2");
    EXPECT_TRUE(game.waitFor("INSTRUCTIUNI")) << c.name << ": keys after it were lost";
  }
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
      {"a record", console::recordText(7), "Record: 7", console::recordText(7), std::nullopt},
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
    startPlaying(game);
    ASSERT_TRUE(game.waitFor("AI PIERDUT"));
    EXPECT_TRUE(game.waitFor("Scorul tau: 0"));
    EXPECT_TRUE(game.waitFor(c.line));
    game.type("x");
    ASSERT_TRUE(game.waitFor(menuPrompt));
    game.type("3");
    EXPECT_EQ(game.wait(), 0);
    EXPECT_EQ(readFile(folder + "/record"), c.after);
    EXPECT_EQ(readFile(folder + "/record.corrupt"), c.aside);
  }
}

TEST(KeyFlood, MemoryStaysFlatUnderAPaste) {
  // Too small a window: the game holds every key while it waits. A sanitizer's holding pool of
  // freed memory would count as the game's own.
  PtyGame game({"ASAN_OPTIONS=quarantine_size_mb=1"}, 100, 30);
  ASSERT_TRUE(game.waitFor("Fereastra e prea mica"));
  long before = game.peakMemoryKb();
  game.type(std::string(16 << 20, 'x'));  // four bytes a key, were every key kept
  game.drain(200);
  EXPECT_LT(game.peakMemoryKb() - before, 12 * 1024);
  game.resize(131, 36);
  ASSERT_TRUE(game.waitFor(menuPrompt, 10000));
  game.type("3");
  EXPECT_EQ(game.wait(10000), 0);
}

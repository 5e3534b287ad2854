// SPDX-License-Identifier: MIT
// The front end on the virtual terminal: the menu, the instructions and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "console/console.h"
#include "main.h"
#include "record/record.h"
#include "support/files.h"
#include "support/game_helpers.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/texts.h"
#include "support/virtual_terminal.h"
#include "version.h"

using console::Screen;

namespace {

class Menu : public ::testing::Test {
 protected:
  // runProgram takes no terminal: it uses the one that exists, so this must be set up before the
  // call. Each test gets its own, with its own timed keys and frames.
  console::VirtualTerminal terminal;

  const Screen& lastFrame() const { return terminal.frames().back().screen; }
  const Screen& firstFrame() const { return terminal.frames().front().screen; }

  // The instructions at 2, the menu again at a key, and out at 3: the frames shown.
  const auto& instructionsAndBack() {
    terminal.type(0, "2");
    terminal.type(1000, "k");
    terminal.type(2000, "3");
    EXPECT_EQ(runProgram(), 0);
    return terminal.frames();
  }

  bool anyFrameShows(const std::string& text) const {
    for (const auto& frame : terminal.frames()) {
      if (shows(frame.screen, text)) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(Menu, ChoiceThreeEndsWithTheMenuAndTheChoiceOnScreen) {
  terminal.type(0, "3");
  EXPECT_EQ(runProgram(), 0);
  const Screen& screen = lastFrame();
  const struct {
    int x, y;
    std::string text;
  } lines[] = {{10, 5, " -------------------------- "},
               {10, 6, " |      VELMORINTAS       | "},
               {10, 7, " --------------------------"},
               {10, 9, "1. Incepe jocul"},
               {10, 10, "2. Instructiuni"},
               {10, 11, "3. Iesi"},
               {10, 13, menuPrompt + " 3"}};
  for (auto line : lines) {
    // The length comes from the expected line, so the spaces that end a line are compared too.
    EXPECT_EQ(screen.text(line.x, line.y, static_cast<int>(line.text.size())), line.text);
  }
  EXPECT_EQ(screen.row(8), std::string(131, ' '));
  EXPECT_EQ(screen.text(34, 13, 10), std::string(10, ' '));
}

TEST_F(Menu, CursorIsHiddenFromStartAndRandomsAreSeeded) {
  terminal.type(0, "2");
  terminal.type(100, "1");
  terminal.type(200, "x");
  terminal.type(500, "\x1b");
  terminal.type(900, "3");
  EXPECT_EQ(runProgram(), 0);
  EXPECT_TRUE(terminal.seeded());
  // Without frames the loop below would pass and show nothing.
  EXPECT_GT(terminal.frames().size(), 5u);
  for (const auto& frame : terminal.frames()) EXPECT_FALSE(frame.screen.cursorVisible());
}

// The window made too small at the menu: the device says how large it must be and holds the
// menu until the window grows, then draws it again whole, and the menu takes keys as before.
TEST_F(Menu, WindowTooSmallSaysSoAndTheMenuComesBackWhenItGrows) {
  terminal.resizeWindow(100, {100, 30});
  terminal.resizeWindow(200, {131, 36});
  terminal.type(300, "3");
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(terminal.messages(), std::vector<std::string>{tooSmallMessage(100, 30)});
  // Menus drawn before the window shrank, and after it grew but before the key.
  std::size_t before = 0;
  std::size_t afterGrowing = 0;
  for (const auto& frame : terminal.frames()) {
    if (!isMenu(frame.screen)) continue;
    if (frame.time < 100) ++before;
    if (frame.time >= 200 && frame.time < 300) ++afterGrowing;
  }
  EXPECT_GE(before, 1u);
  EXPECT_GE(afterGrowing, 1u) << "the menu was not drawn again once the window grew";
  EXPECT_TRUE(shows(lastFrame(), menuPrompt + " 3"));
}

TEST_F(Menu, OtherKeysDrawTheMenuAgain) {
  for (const std::string key : {"4", "a", "\x1b", "\x1b[A", "\x01", "\r"}) {
    // Shadows the fixture's terminal, so that each key has a program run of its own: the frames
    // start with an untouched menu, and the 3 ends that run.
    console::VirtualTerminal terminal;
    terminal.type(0, key);
    terminal.type(1000, "3");
    EXPECT_EQ(runProgram(), 0);
    const auto& frames = terminal.frames();
    ASSERT_GE(frames.size(), 3u);
    for (const auto& frame : frames) EXPECT_TRUE(isMenu(frame.screen)) << key.substr(1);
    // Before the final "3", the menu stood afresh, with no echo.
    EXPECT_EQ(frames[frames.size() - 2].screen, frames.front().screen);
  }
}

TEST_F(Menu, InstructionsAndBack) {
  const auto& frames = instructionsAndBack();
  ASSERT_EQ(frames.size(), 4u);
  const Screen& help = frames[1].screen;
  for (std::size_t y = 0; y < instructionsLines.size(); ++y) {
    const std::string& line = instructionsLines[y];
    EXPECT_EQ(help.row(static_cast<int>(y)), line + std::string(131 - line.size(), ' '));
  }
  EXPECT_EQ(frames[2].screen, frames[0].screen);
}

// A screen reader hears the menu and the instructions whole, each line without the spaces
// around it.
TEST_F(Menu, MenuAndInstructionsSpokenWhole) {
  const auto& frames = instructionsAndBack();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].screen.spokenText(),
            "--------------------------\n"
            "|      VELMORINTAS       |\n"
            "--------------------------\n"
            "1. Incepe jocul\n"
            "2. Instructiuni\n"
            "3. Iesi\n"
            "Alege optiunea(1,2,3):");
  EXPECT_EQ(frames[1].screen.spokenText(),
            "INSTRUCTIUNI\n"
            "----------------\n"
            "Apasa spacebar ca sa faci pasarea sa zboare\n"
            "Apasa orice tasta sa reajungi la meniu.");
}

TEST_F(Menu, KeyTypedAheadIsTakenByTheInstructionsScreen) {
  // Both keys are there at 0, so the k is taken before the instructions are drawn: the frames are
  // the menu, the menu again, still at 0, and the one with the 3.
  terminal.type(0, "2k");
  terminal.type(1000, "3");
  EXPECT_EQ(runProgram(), 0);
  const auto& frames = terminal.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(isMenu(frames[1].screen));
  EXPECT_EQ(frames[1].time, 0);
}

TEST_F(Menu, GameLeftWithEscapeReturnsToAFreshMenu) {
  terminal.type(0, "1");
  terminal.type(100, "x");
  terminal.type(550, "\x1b");
  terminal.type(5000, "3");
  EXPECT_EQ(runProgram(), 0);
  // Leaving is not losing: no frame may show the end of the game, while the score below proves
  // that a game was on screen.
  EXPECT_FALSE(anyFrameShows(gameOver));
  EXPECT_TRUE(anyFrameShows("SCOR: 0"));
  const auto& frames = terminal.frames();
  // The frame before the last is the menu as it stood before the 3 was echoed; being equal to the
  // first, it holds nothing of the game.
  EXPECT_EQ(frames[frames.size() - 2].screen, firstFrame());
}

TEST_F(Menu, GameOverReturnsToTheMenu) {
  terminal.type(0, "1");
  // No key comes between 100 and 10 000 ms, so the game runs to its end with nobody playing.
  terminal.type(100, "x");
  terminal.type(10'000, "y");
  terminal.type(11'000, "3");
  EXPECT_EQ(runProgram(), 0);
  EXPECT_TRUE(anyFrameShows(gameOver));
  const auto& frames = terminal.frames();
  EXPECT_EQ(frames[frames.size() - 2].screen, firstFrame());
}

// Covers each byte value. The code must come back as 0 to 255, so a byte above 127 may not turn
// negative, and a NUL must count as a key.
TEST(Echo, OnlyPrintableCharactersAreEchoed) {
  for (int code = 0; code < 256; ++code) {
    console::VirtualTerminal terminal;
    gotoxy(33, 13);
    terminal.type(0, std::string(1, static_cast<char>(code)));
    EXPECT_EQ(readKeyEcho(), code);
    bool printable = code >= 0x20 && code <= 0x7E;
    const Screen& shown = terminal.showing();
    EXPECT_EQ(shown.at(33, 13), printable ? static_cast<char>(code) : ' ') << code;
    // Tells an echoed space from no echo: the cell is blank both ways, but the cursor moves from
    // 33 to 34 for the space.
    EXPECT_EQ(shown.cursorX(), printable ? 34 : 33) << code;
  }
}

namespace {

struct Ran {
  // Holds no value when the command line asks for nothing and the game is to start.
  std::optional<int> status;
  std::string output;
  std::string errors;
};

Ran commandLineOf(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "velmorintas");
  Ran ran;
  if (std::optional<Answer> answer =
          commandLine(static_cast<int>(arguments.size()), arguments.data())) {
    ran = {answer->status, answer->output, answer->errors};
  }
  return ran;
}

}  // namespace

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
  record::setRecordFolder("/state/velmorintas");
  const std::string version = std::string("velmorintas ") + velmorintasVersion + "\n";
  const struct {
    std::vector<const char*> arguments;
    std::string starts;
  } cases[] = {
      {{"--help"}, "Folosire: velmorintas [--help | --version]\n"},
      {{"--version"}, version},
      {{"--version", "--help"}, "Folosire: velmorintas"},
      {{"--version", "--version"}, version},
  };
  for (const auto& c : cases) {
    Ran ran = commandLineOf(c.arguments);
    EXPECT_EQ(ran.status, 0) << c.arguments[0];
    EXPECT_TRUE(ran.output.starts_with(c.starts)) << ran.output;
    EXPECT_EQ(ran.errors, "");
  }
  Ran help = commandLineOf({"--help"});
  const std::string where = "se pastreaza in:\n  " + record::recordPath() + "\n";
  for (const std::string& text : {std::string("--version"), std::string("spatiu"),
                                  std::string("Escape"), std::string("131 de coloane"), where}) {
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  }
  // The version may hold digits, dots and letters of the program's name; a suffix with a '-' would
  // fail.
  EXPECT_EQ(version.find_first_not_of("velmorintas 0123456789.\n"), std::string::npos) << version;
  record::setRecordFolder("");
  // Its last line, where the environment names no folder for the record.
  EXPECT_TRUE(commandLineOf({"--help"})
                  .output.ends_with(
                      "\nRecordul nu se pastreaza: mediul nu numeste niciun dosar pentru el.\n"));
}

// A Windows console has no job control: there the help names no suspend key.
TEST(CommandLine, HelpNamesTheSuspendKeyOnlyWhereItWorks) {
#ifdef _WIN32
  const std::string suspendLine;
#else
  const std::string suspendLine = "  Ctrl-Z     suspenda jocul\n";
#endif
  // One string for all the key lines, so their order and their standing together are checked as
  // well.
  const std::string keys =
      "  Escape     inapoi la meniu\n" + suspendLine + "  Ctrl-C     iese din joc\n";
  std::string help = commandLineOf({"--help"}).output;
  EXPECT_NE(help.find(keys), std::string::npos) << help;
  EXPECT_EQ(help.find("Ctrl-Z") != std::string::npos, !suspendLine.empty()) << help;
}

// A line of 80 characters fills an 80-column console's row, which then shows a blank line after
// it: every line keeps within 79. The record's folder is the player's, and may be longer.
TEST(CommandLine, HelpFitsAnEightyColumnConsole) {
  // A short folder of the test's own, so that the path in the help does not depend on the machine
  // and fits the limit.
  record::setRecordFolder("/state/velmorintas");
  std::istringstream help(commandLineOf({"--help"}).output);
  int lines = 0;
  for (std::string line; std::getline(help, line); ++lines) {
    EXPECT_LE(line.size(), 79u) << line;
  }
  // An empty help would pass the loop; this makes sure there were lines to measure.
  EXPECT_GT(lines, 10);
  record::setRecordFolder("");
}

TEST(CommandLine, AnythingElseIsRefusedOnStandardError) {
  const struct {
    std::vector<const char*> arguments;
    std::string shown;
  } cases[] = {
      {{"--foo"}, "--foo"},
      {{"--help", "--foo"}, "--foo"},
      {{"--version", "x", "y"}, "x"},
      {{""}, ""},
      {{"-h"}, "-h"},
      {{"--HELP"}, "--HELP"},
      {{"--help="}, "--help="},
      {{"1"}, "1"},
      // What could control the terminal is not sent to it: the C0 and C1 controls and DEL,
      // each range's ends beside the characters next to them.
      {{"\x1b[2J\a"}, "?[2J?"},
      {{"a\x1f b"}, "a? b"},
      {{"a~\x7f"}, "a~?"},
      {{"\xc2\x80x"}, "?x"},
      {{"\xc2\x9b"
        "2J"},
       "?2J"},
      {{"\xc2\x9fx"}, "?x"},
      {{"\xc2\xa0x"}, "\xc2\xa0x"},
      {{"pas\xc4\x83re"}, "pas\xc4\x83re"},
      // A byte outside well-formed UTF-8 is shown as '?': a terminal of eight-bit characters
      // takes a lone one from 0x80 to 0x9F for a C1 control. Bytes of that range inside a
      // character are the character's.
      {{"\x9b"
        "2J"},
       "?2J"},
      {{"\x80\x9f\xa0"}, "???"},
      {{"x\xc2"}, "x?"},
      {{"\xc0\x80"}, "??"},                                // an overlong U+0000
      {{"\xe0\x82\x80"}, "???"},                           // an overlong U+0080
      {{"\xed\xa0\x80"}, "???"},                           // a surrogate
      {{"\xf4\x90\x80\x80"}, "????"},                      // beyond U+10FFFF
      {{"\xc9\x9b\xe2\x80\x9c"}, "\xc9\x9b\xe2\x80\x9c"},  // U+025B, U+201C
      {{"\xf0\x9f\x90\xa6"}, "\xf0\x9f\x90\xa6"},          // U+1F426
  };
  for (const auto& c : cases) {
    Ran ran = commandLineOf(c.arguments);
    EXPECT_EQ(ran.status, 2) << c.shown;
    EXPECT_EQ(ran.output, "");
    EXPECT_EQ(ran.errors, "velmorintas: optiune necunoscuta: " + c.shown + " (vezi --help)\n");
  }
}

// The record's place is the environment's to name, and is shown as a refused argument is.
TEST(CommandLine, HelpShowsTheRecordsPlaceWithoutControls) {
  record::setRecordFolder("/state/\x1b[2J\xc2\x9b\x9b\xc4\x83");
  std::string help = commandLineOf({"--help"}).output;
  record::setRecordFolder("");
  EXPECT_NE(help.find("se pastreaza in:\n  /state/?[2J??\xc4\x83"), std::string::npos) << help;
  EXPECT_EQ(help.find_first_of("\x1b\x9b"), std::string::npos) << help;
}

TEST(CommandLine, NoArgumentsStartTheGame) {
  Ran ran = commandLineOf({});
  EXPECT_EQ(ran.status, std::nullopt);
  EXPECT_EQ(ran.output + ran.errors, "");
}

namespace {

// The answer as the program writes it, to files of the test's own.
struct Told {
  int status;
  std::optional<std::string> output;
  std::optional<std::string> errors;
};

// `output` is opened to read when `writable` is false: every write to it fails.
Told toldTo(const Answer& answer, bool writable) {
  TempFolder folder;
  writeFile(folder / "output", "");
  std::FILE* output = std::fopen((folder / "output").c_str(), writable ? "wb" : "rb");
  std::FILE* errors = std::fopen((folder / "errors").c_str(), "wb");
  int status = tell(answer, output, errors);
  std::fclose(output);
  std::fclose(errors);
  return {status, readFile(folder / "output"), readFile(folder / "errors")};
}

}  // namespace

TEST(CommandLine, TheAnswerIsWrittenWithItsStatus) {
  const Answer answers[] = {
      {.status = 0, .output = "velmorintas 1.0\n"},
      {.status = 2, .errors = "velmorintas: optiune necunoscuta: x (vezi --help)\n"},
      {.status = 1, .errors = "velmorintas: nu e terminal\n"},
  };
  for (const Answer& answer : answers) {
    Told told = toldTo(answer, true);
    EXPECT_EQ(told.status, answer.status);
    EXPECT_EQ(told.output, answer.output);
    EXPECT_EQ(told.errors, answer.errors);
  }
}

TEST(CommandLine, OutputThatCannotBeWrittenEndsWithStatusOne) {
  const char* arguments[] = {"velmorintas", "--version"};
  std::optional<Answer> version = commandLine(2, arguments);
  ASSERT_TRUE(version);
  Told told = toldTo(*version, false);
  EXPECT_EQ(told.status, 1);
  EXPECT_EQ(told.errors, "velmorintas: iesirea nu poate fi scrisa\n");
}

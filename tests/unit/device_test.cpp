// SPDX-License-Identifier: MIT
// The device layer every system shares, played through a scripted system part: windows too
// small, resizes, resumes, parking, and what the terminal reports besides keys.
#include "console/device.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/sequences.h"
#include "game/scene.h"
#include "main.h"
#include "support/fake_system.h"
#include "support/game_helpers.h"
#include "support/run_program.h"
#include "support/texts.h"

using console::Device;
using console::Display;
using console::Millis;
using console::Screen;
using console::SequenceDisplay;
using console::Size;

namespace {

const std::string tooSmall = tooSmallMessage(100, 30);
// A VT220's device attributes, with no kitty keyboard protocol.
const std::string plainTerminal = "\x1b[?62;22c";

// Frames on their way to the sequence display, kept with the time they were shown.
class Recording : public Display {
 public:
  Recording(Display& frames, FakeSystem& system) : frames_(frames), system_(system) {}

  struct Frame {
    Millis at;
    Screen screen;
  };
  std::vector<Frame> shown;
  std::vector<Millis> messages;

  void show(const Screen& frame) override {
    shown.push_back({system_.now(), frame});
    frames_.show(frame);
  }
  void forget() override { frames_.forget(); }
  void resize(Size window) override { frames_.resize(window); }
  void message(const std::string& text) override {
    messages.push_back(system_.now());
    frames_.message(text);
  }

 private:
  Display& frames_;
  FakeSystem& system_;
};

// A device on a scripted system, running the console services as the program opens them.
class DeviceTest : public ::testing::Test {
 protected:
  // The program's start-up on a window `window` big, the terminal sending `replies` at once and
  // `signalKeys` for its interrupt, quit and suspend keys.
  void open(Size window, const std::string& replies = plainTerminal, bool hearsReplies = true,
            const std::string& signalKeys = "") {
    system_.emplace(window);
    changes_.emplace();
    if (!replies.empty()) system_->type(0, replies);
    sequences_.emplace(*system_, window, console::TerminalTraits{});
    display_.emplace(*sequences_, *system_);
    device_.emplace(*system_, *display_);
    console::startOn(*device_, {.changes = &*changes_,
                                .sequences = &*sequences_,
                                .hearsReplies = hearsReplies,
                                .signalKeys = signalKeys});
  }

  FakeSystem& system() { return *system_; }
  Recording& display() { return *display_; }
  Device& device() { return *device_; }
  console::UndoList& changes() { return *changes_; }

 private:
  std::optional<FakeSystem> system_;
  std::optional<console::UndoList> changes_;
  std::optional<SequenceDisplay> sequences_;
  std::optional<Recording> display_;
  std::optional<Device> device_;
};

}  // namespace

TEST_F(DeviceTest, TooSmallAtStartSaysSoUntilTheWindowGrows) {
  open({100, 30});
  EXPECT_NE(system().sent.find(tooSmall), std::string::npos);
  EXPECT_EQ(system().exitRow, "\x1b[2H");  // below the message
  system().resize(500, {131, 36});
  system().type(600, "3");
  EXPECT_EQ(runProgram(), 0);
  ASSERT_FALSE(display().shown.empty());
  EXPECT_EQ(display().shown.front().at, 500);  // nothing drawn before the window was large enough
  EXPECT_TRUE(isMenu(display().shown.front().screen));
  EXPECT_EQ(system().sent.find(tooSmall), system().sent.rfind(tooSmall));
}

TEST_F(DeviceTest, ShrinkingMidGameHoldsTimeKeepsKeysAndGrowingBackRepaintsWhole) {
  open({131, 36});
  gapPos[0] = 10;
  system().type(0, "1");
  system().type(10, "x");
  system().resize(1000, {100, 30});  // during tick 10's wait: the bird stands on row 15
  system().type(1500, "  ");
  system().resize(5000, {131, 36});
  system().type(20'000, "q");
  system().type(20'001, "3");
  EXPECT_EQ(runProgram(), 0);

  const auto& shown = display().shown;
  ASSERT_EQ(display().messages, std::vector<Millis>{1000});
  auto grown = std::find_if(shown.begin(), shown.end(), [](const auto& f) { return f.at >= 1000; });
  ASSERT_NE(grown, shown.end());
  ASSERT_GE(shown.end() - grown, 4);
  EXPECT_EQ(grown->at, 5000);                     // nothing shown while the window was too small
  EXPECT_EQ(grown->screen, (grown - 1)->screen);  // the last frame, painted again
  std::string repaint;
  for (const auto& sent : system().log) {
    if (sent.at == 5000) repaint += sent.bytes;
  }
  EXPECT_NE(repaint.find(console::seq::clearAll), std::string::npos);
  EXPECT_EQ(birdRow(grown->screen), 15);
  // The game goes on where it was, with the spaces typed meanwhile.
  EXPECT_EQ(birdRow(grown[1].screen), 13);
  EXPECT_EQ(birdRow(grown[2].screen), 11);
  EXPECT_EQ(birdRow(grown[3].screen), 12);
  EXPECT_EQ(grown[1].at, 5000);
  EXPECT_EQ(grown[2].at, 5100);
}

TEST_F(DeviceTest, TicksKeepTheirPaceWhateverTheCallsCost) {
  open({131, 36});
  system().callCost = 7;
  system().type(0, "1");
  system().type(10, "x");  // the bird falls from row 6 and out after row 33
  system().type(10'000, "q");
  system().type(10'001, "3");
  EXPECT_EQ(runProgram(), 0);

  std::vector<Millis> falling;
  for (const auto& frame : display().shown) {
    if (birdRow(frame.screen) >= 0) falling.push_back(frame.at);
  }
  ASSERT_EQ(falling.size(), 28u);
  // The first frame goes out as its tick begins; every later one after the calls that begin its
  // tick, which must not make the ticks longer.
  for (std::size_t i = 2; i < falling.size(); ++i) {
    EXPECT_EQ(falling[i] - falling[i - 1], 100) << "tick " << i + 1;
  }
}

TEST_F(DeviceTest, AGameStartedSoonAfterAnotherStillHasWholeTicks) {
  open({131, 36});
  system().type(0, "1");
  system().type(10, "x");  // ticks begin at 10; the 28th ends at 2810, the bird out
  // Past the game-over screen's first half second: the menu, the next game at once.
  system().type(3400, "q1x");
  system().type(10'000, "q");
  system().type(10'001, "3");
  EXPECT_EQ(runProgram(), 0);

  std::vector<Millis> starts;  // frames with the bird at rows 6 and 7, in each game
  for (const auto& frame : display().shown) {
    int row = birdRow(frame.screen);
    if (row == 6 || row == 7) starts.push_back(frame.at);
  }
  EXPECT_EQ(starts, (std::vector<Millis>{10, 110, 3400, 3500}));
}

TEST_F(DeviceTest, ResumeRepaintsTheWholeFrame) {
  open({131, 36});
  system().resume(100);
  system().type(200, "3");
  EXPECT_EQ(runProgram(), 0);
  std::string resumed;
  for (const auto& sent : system().log) {
    if (sent.at >= 100) resumed += sent.bytes;
  }
  EXPECT_NE(resumed.find(console::seq::clearAll), std::string::npos);
  EXPECT_NE(resumed.find(menuPrompt), std::string::npos);
}

TEST_F(DeviceTest, StartUpMakesTheChangesTheTerminalsAnswersAskForAndUndoesThemLastFirst) {
  using namespace console::seq;
  const std::string entered = std::string(hideCursor) + wrapOff;
  const std::string asked = std::string(queryKeyboard) + queryAttributes;
  const std::string undone = std::string(wrapOn) + showCursor + endCutFrame;
  const struct {
    const char* name;
    std::string replies;
    bool hearsReplies;
    std::string sent;
    std::string undone;
    Millis startedAt;
  } terminals[] = {
      {"a kitty terminal", "\x1b[?1u\x1b[?62;22c", true, entered + asked + keyboardDisambiguate,
       keyboardPop + undone, 0},
      {"a plain terminal", plainTerminal, true, entered + asked, undone, 0},
      {"a terminal that answers nothing", "", true, entered + asked, undone, 200},
      {"a console that decodes its keys", "", false, entered, undone, 0},
  };
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.name);
    open({131, 36}, t.replies, t.hearsReplies);
    EXPECT_EQ(system().sent, t.sent);
    EXPECT_EQ(system().now(), t.startedAt);
    std::string undoBytes;
    changes().undoChanges([&undoBytes](const char* bytes) { undoBytes += bytes; });
    EXPECT_EQ(undoBytes, t.undone);
  }
}

TEST_F(DeviceTest, ParksTheCursorBelowWhatTheProgramLeaves) {
  open({131, 36});
  system().type(0, "3");
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(system().exitRow, "\x1b[15H") << "the menu and its choice";

  const struct {
    const char* name;
    void (*draw)();
    std::string exitRow;
  } screens[] = {
      {"the game's border on the last row", drawBorder, "\x1b[36H\n"},
      {"nothing", [] {}, "\x1b[H"},
  };
  for (const auto& s : screens) {
    clearScreen();
    s.draw();
    showScreen();
    EXPECT_EQ(system().exitRow, s.exitRow) << s.name;
  }
}

TEST_F(DeviceTest, KeysAreQueuedRepliesNotedAndSignalKeysGoToTheSystem) {
  // A kitty terminal, and a key typed between its replies. The keyboard reply, noted, turns the
  // protocol on: the terminal is told to report keys, and the device reads its reports.
  open({131, 36}, "\x1b[?1u1\x1b[?62;22c", true, "\x03");
  EXPECT_NE(system().sent.find(console::seq::keyboardDisambiguate), std::string::npos)
      << "the keyboard reply was not noted";
  // The replies again, among keys, where they are no keys; and Ctrl-C as the protocol reports it.
  system().type(0, "\x1b[?1u\x1b[?62;22c\x1b[99;5u");
  // A console's own keys, which it decoded itself: up and F1 as a lead code and a second code,
  // Escape as itself at once, even before bytes that would make a sequence; none decoded again.
  const std::vector<int> consoleKeys = {0xE0, 0x48, 0x00, 0x3B, 0x1B, '[', 'A', 0x20, '1'};
  system().keystrokes(5, consoleKeys);
  console::KeyQueue keys;
  while (system().now() < 10) device().waitInput(10, keys);
  EXPECT_EQ(system().signalKeys, std::vector<int>{0x03});
  std::vector<int> codes;
  while (!keys.empty()) codes.push_back(keys.pop());
  std::vector<int> expected = {'1'};
  expected.insert(expected.end(), consoleKeys.begin(), consoleKeys.end());
  EXPECT_EQ(codes, expected);
}

TEST_F(DeviceTest, KeysTypedBeforeTheRepliesAreTakenWithoutAnotherKey) {
  open({131, 36}, "2" + plainTerminal);
  system().type(10'000, "q");
  system().type(10'001, "3");
  EXPECT_EQ(runProgram(), 0);
  auto instructions =
      std::find_if(display().shown.begin(), display().shown.end(),
                   [](const auto& frame) { return shows(frame.screen, instructionsTitle); });
  ASSERT_NE(instructions, display().shown.end());
  // The '2' typed while the terminal was being asked shows the instructions at once, not when
  // the next key comes.
  EXPECT_LT(instructions->at, 100);
}

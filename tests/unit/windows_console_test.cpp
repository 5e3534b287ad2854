// SPDX-License-Identifier: MIT
// The Windows console's key events with their repeat counts, and what the game gives back to
// the console on the way out: the input mode and the window's place. Built for Windows only.
#include "console/windows_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/windows_keys.h"

using console::inputModeOnTheWayOut;
using console::KeyReader;
using console::windowTopShowing;

namespace {

KEY_EVENT_RECORD keyDown(WORD virtualKey, wchar_t character, WORD repeat, DWORD modifiers = 0) {
  KEY_EVENT_RECORD event{};
  event.bKeyDown = TRUE;
  event.wRepeatCount = repeat;
  event.wVirtualKeyCode = virtualKey;
  event.uChar.UnicodeChar = character;
  event.dwControlKeyState = modifiers;
  return event;
}

std::vector<int> codesOf(const std::vector<KEY_EVENT_RECORD>& events) {
  KeyReader reader;
  std::vector<int> codes;
  for (const KEY_EVENT_RECORD& event : events) reader.appendCodes(event, codes);
  return codes;
}

// `codes` `times` over.
std::vector<int> times(int times, const std::vector<int>& codes) {
  std::vector<int> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), codes.begin(), codes.end());
  return all;
}

}  // namespace

// A held key, or keystrokes the console merged, come as one key event counting them: each kind
// of key gives its codes as many times as the count.
TEST(WindowsKeys, AKeyEventGivesAsManyKeystrokesAsItsRepeatCount) {
  KEY_EVENT_RECORD altUp = keyDown(VK_MENU, L'\u00e9', 3);  // Alt and 0233 on the keypad
  altUp.bKeyDown = FALSE;
  KEY_EVENT_RECORD keyUp = keyDown('A', L'a', 3);
  keyUp.bKeyDown = FALSE;
  const struct {
    const char* name;
    std::vector<KEY_EVENT_RECORD> events;
    std::vector<int> codes;
  } cases[] = {
      {"space held", {keyDown(VK_SPACE, L' ', 5)}, times(5, {' '})},
      {"a letter merged", {keyDown('A', L'a', 2)}, {'a', 'a'}},
      {"Escape", {keyDown(VK_ESCAPE, 0x1B, 3)}, times(3, {0x1B})},
      {"Up, two codes", {keyDown(VK_UP, 0, 3, ENHANCED_KEY)}, times(3, {0xE0, 0x48})},
      {"F1, two codes", {keyDown(VK_F1, 0, 2)}, times(2, {0x00, 0x3B})},
      {"Page Down with Ctrl",
       {keyDown(VK_NEXT, 0, 4, LEFT_CTRL_PRESSED | ENHANCED_KEY)},
       times(4, {0xE0, 0x51})},
      {"Shift-Tab, two codes", {keyDown(VK_TAB, L'\t', 2, SHIFT_PRESSED)}, times(2, {0x00, 0x0F})},
      {"a letter beyond ASCII, two bytes", {keyDown('A', L'\u0103', 3)}, times(3, {0xC4, 0x83})},
      {"a character in two halves, four bytes",
       {keyDown(0, L'\xD83D', 2), keyDown(0, L'\xDE00', 2)},
       times(2, {0xF0, 0x9F, 0x98, 0x80})},
      {"an Alt code, as Alt is let go", {altUp}, times(3, {0xC3, 0xA9})},
      {"a count of none is one keystroke", {keyDown('A', L'a', 0)}, {'a'}},
      {"more than a tick could take", {keyDown(VK_SPACE, L' ', 1000)}, times(64, {' '})},
      {"Shift held gives nothing", {keyDown(VK_SHIFT, 0, 9, SHIFT_PRESSED)}, {}},
      {"a key let go gives nothing", {keyUp}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(codesOf(c.events), c.codes) << c.name;
}

// The input mode given back always carries the flag that makes the console take quick edit,
// insert mode and auto position from it: without it the console keeps them as the game left
// them, quick edit off. Where the console hid them when the game started, the new console's
// go back.
TEST(WindowsConsole, InputModeGoesBackWithTheFlagThatMakesTheConsoleTakeQuickEdit) {
  constexpr DWORD typing = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  constexpr DWORD extended = ENABLE_EXTENDED_FLAGS;
  constexpr DWORD quickEdit = ENABLE_QUICK_EDIT_MODE;
  constexpr DWORD insert = ENABLE_INSERT_MODE;
  constexpr DWORD autoPosition = ENABLE_AUTO_POSITION;
  constexpr DWORD newConsole = quickEdit | insert | autoPosition;
  const struct {
    const char* name;
    DWORD found;
    DWORD hidden;  // what a new console has
    DWORD back;
  } cases[] = {
      {"reported with the flag", typing | extended | quickEdit | insert, newConsole,
       typing | extended | quickEdit | insert},
      {"quick edit without the flag", typing | quickEdit, newConsole,
       typing | extended | quickEdit},
      {"insert mode without the flag", typing | insert, 0, typing | extended | insert},
      {"both without the flag", typing | quickEdit | insert | ENABLE_MOUSE_INPUT, 0,
       typing | extended | quickEdit | insert | ENABLE_MOUSE_INPUT},
      {"auto position without the flag", typing | autoPosition, newConsole,
       typing | extended | autoPosition},
      {"the flag alone: all three off", typing | extended, newConsole, typing | extended},
      {"hidden: a new console's", typing, newConsole, typing | extended | newConsole},
      {"hidden: the player's settings", typing | ENABLE_WINDOW_INPUT, insert,
       typing | ENABLE_WINDOW_INPUT | extended | insert},
      {"hidden, nothing else", 0, newConsole, extended | newConsole},
      {"the rest as found", ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_MOUSE_INPUT | extended,
       newConsole, ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_MOUSE_INPUT | extended},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inputModeOnTheWayOut(c.found, c.hidden), c.back) << c.name;
  }
}

// The window put back shorter than the game made it moves as little as shows the cursor's row,
// where the prompt comes; within the buffer.
TEST(WindowsConsole, WindowPutBackShowsTheCursorsRow) {
  const struct {
    const char* name;
    int cursor, top, rows, bufferRows;
    int newTop;
  } cases[] = {
      {"in the window", 8979, 8965, 30, 9001, 8965},
      {"on its first row", 8965, 8965, 30, 9001, 8965},
      {"on its last row", 8994, 8965, 30, 9001, 8965},
      {"one row below it", 8995, 8965, 30, 9001, 8966},
      {"two rows below it", 8996, 8965, 30, 9001, 8967},
      {"six rows below it", 9000, 8965, 30, 9001, 8971},
      {"one row above it", 8964, 8965, 30, 9001, 8964},
      {"far above it", 100, 8965, 30, 9001, 100},
      {"at the top of the buffer", 0, 0, 25, 25, 0},
      {"one row below, the buffer's end", 25, 0, 25, 25, 0},
      {"below the buffer put back", 35, 0, 25, 25, 0},
      {"a window taller than the buffer", 3, 0, 30, 25, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowTopShowing(c.cursor, c.top, c.rows, c.bufferRows), c.newTop) << c.name;
  }
}

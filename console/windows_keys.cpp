// SPDX-License-Identifier: MIT
// The Windows console's key events as the codes the game reads.
#include "console/windows_keys.h"

#include <algorithm>

#include "console/special_keys.h"

namespace console {

namespace {

// More repeats of one key than a tick could take are of no use.
constexpr int maxRepeat = 64;

// The special keys by their virtual key codes.
struct VirtualKey {
  WORD key;
  KeyCode codes;
};
constexpr VirtualKey virtualKeys[] = {
    {VK_UP, key::up},
    {VK_DOWN, key::down},
    {VK_RIGHT, key::right},
    {VK_LEFT, key::left},
    {VK_HOME, key::home},
    {VK_END, key::end},
    {VK_INSERT, key::insert},
    {VK_DELETE, key::del},
    {VK_PRIOR, key::pageUp},
    {VK_NEXT, key::pageDown},
    {VK_F1, key::function[0]},
    {VK_F2, key::function[1]},
    {VK_F3, key::function[2]},
    {VK_F4, key::function[3]},
    {VK_F5, key::function[4]},
    {VK_F6, key::function[5]},
    {VK_F7, key::function[6]},
    {VK_F8, key::function[7]},
    {VK_F9, key::function[8]},
    {VK_F10, key::function[9]},
    {VK_F11, key::function[10]},
    {VK_F12, key::function[11]},
};

void push(KeyCode key, std::vector<int>& codes) {
  codes.insert(codes.end(), {key.lead, key.code});
}

}  // namespace

// A held key, or keystrokes the console merged, come as one event with a repeat count: one
// keystroke's codes are worked out once, then given as many times as the console counted, so
// that a character in two halves (a surrogate pair) is whole in every repeat.
void KeyReader::appendCodes(const KEY_EVENT_RECORD& event, std::vector<int>& codes) {
  wchar_t c = event.uChar.UnicodeChar;
  // A character typed as Alt and digits on the keypad comes when Alt is let go.
  bool altCode = !event.bKeyDown && event.wVirtualKeyCode == VK_MENU && c != 0;
  if (!event.bKeyDown && !altCode) return;
  std::vector<int> keystroke;
  if (c == L'\t' && (event.dwControlKeyState & SHIFT_PRESSED)) {
    push(key::backTab, keystroke);
  } else if (c != 0) {
    character(c, keystroke);
  } else {
    for (const VirtualKey& special : virtualKeys) {
      if (special.key == event.wVirtualKeyCode) push(special.codes, keystroke);
    }
  }
  int repeat = std::clamp<int>(event.wRepeatCount, 1, maxRepeat);
  for (int i = 0; i < repeat; ++i) codes.insert(codes.end(), keystroke.begin(), keystroke.end());
}

void KeyReader::character(wchar_t c, std::vector<int>& codes) {
  if (c < 0x80) {
    codes.push_back(c);
    return;
  }
  if (IS_HIGH_SURROGATE(c)) {
    high_ = c;
    return;
  }
  wchar_t pair[2] = {high_, c};
  bool paired = high_ != 0 && IS_LOW_SURROGATE(c);
  high_ = 0;
  char bytes[4];
  int n = WideCharToMultiByte(CP_UTF8, 0, paired ? pair : &c, paired ? 2 : 1, bytes, sizeof bytes,
                              nullptr, nullptr);
  for (int i = 0; i < n; ++i) codes.push_back(static_cast<unsigned char>(bytes[i]));
}

}  // namespace console

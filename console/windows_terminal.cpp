// SPDX-License-Identifier: MIT
#include "console/console.h"

// clang-format off
#ifndef NOMINMAX  // the C++ runtime's headers may have defined it already
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/device.h"
#include "console/sequences.h"

namespace console {

namespace {

// Ctrl-C, Ctrl-Break and closing the console end the game with what a POSIX shell reports for
// an interrupt.
constexpr int interruptStatus = 130;
// Status when the console goes away under the program, as on POSIX.
constexpr int lostConsoleStatus = 1;
// Resizing the window alone sends no input event: waits look at its size this often.
constexpr DWORD windowPollMs = 200;
// How long the control handler holds a closing console for the main thread to put it back; the
// system ends the process a few seconds after the handler returns anyway.
constexpr DWORD handBackMs = 3000;
// More repeats of one key than a tick could take are of no use.
constexpr int maxRepeat = 64;

HANDLE input;
HANDLE output;
bool virtualTerminal = false;
// The window's top-left cell in the buffer when its size was last learned: frames go there, and
// the cursor on the way out. The player scrolling back through history does not move it.
COORD origin{0, 0};

// The control handler runs on a thread of its own and only signals the stop; the main thread, at
// its next wait, stops drawing, puts the console back, signals that it has and leaves.
std::atomic<bool> stopping{false};
HANDLE stopEvent;
HANDLE handedBackEvent;

// Each change made to the console, with what undoes it; undone last first, once, on the way out,
// always on the main thread.
std::vector<std::function<void()>> undoList;
bool restored = false;
// The row of the window the cursor goes to before the console is handed back, below the last
// frame's text; the window's height when that is below the window.
int parkRow = 0;
int parkRows = minRows;

void writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(output, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    size -= written;
  }
}

void writeAll(const std::string& bytes) {
  writeAll(bytes.data(), bytes.size());
}

Size sizeOf(const SMALL_RECT& window) {
  return {window.Right - window.Left + 1, window.Bottom - window.Top + 1};
}

bool operator==(Size a, Size b) {
  return a.cols == b.cols && a.rows == b.rows;
}

bool operator==(COORD a, COORD b) {
  return a.X == b.X && a.Y == b.Y;
}

CONSOLE_SCREEN_BUFFER_INFO bufferInfo() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) {
    info.srWindow = {0, 0, static_cast<SHORT>(minCols - 1), static_cast<SHORT>(minRows - 1)};
  }
  return info;
}

Size consoleSize() {
  return sizeOf(bufferInfo().srWindow);
}

// Scrolls the window just enough to show buffer row `row`.
void scrollToRow(SHORT row) {
  SMALL_RECT window = bufferInfo().srWindow;
  SHORT by = row < window.Top ? row - window.Top : row > window.Bottom ? row - window.Bottom : 0;
  if (by == 0) return;
  SMALL_RECT move{0, by, 0, by};
  SetConsoleWindowInfo(output, FALSE, &move);
}

// The cursor to the start of the park row; below the buffer's last row, a new line there
// scrolls the buffer up, as a terminal's last row does.
void parkCursor() {
  CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
  int row = origin.Y + parkRow;
  if (row >= info.dwSize.Y) {
    SetConsoleCursorPosition(output, {origin.X, static_cast<SHORT>(info.dwSize.Y - 1)});
    writeAll("\n", 1);
    return;
  }
  SetConsoleCursorPosition(output, {origin.X, static_cast<SHORT>(row)});
  scrollToRow(static_cast<SHORT>(row));
}

void restoreConsole() {
  if (restored) return;
  restored = true;
  // Terminal sequences count rows from the top of what the console shows, wherever that is.
  if (virtualTerminal) {
    writeAll(parkingBytes(parkRow, parkRows));
  } else {
    parkCursor();
  }
  for (auto undo = undoList.rbegin(); undo != undoList.rend(); ++undo) (*undo)();
  SetEvent(handedBackEvent);
}

BOOL WINAPI onControl(DWORD type) {
  stopping = true;
  SetEvent(stopEvent);
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Closing, logging off, shutting down: the system ends the process once this returns.
  WaitForSingleObject(handedBackEvent, handBackMs);
  return TRUE;
}

// ---- Set-up -----------------------------------------------------------------------------------

// A console may take the mode and still print sequences as text, as Wine's does: the first
// sequence sent, wrap off, written at the window's corner, must leave the cursor where it was.
// The cells it was written over are put back either way.
bool sequencesTakeEffect() {
  CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
  COORD corner{info.srWindow.Left, info.srWindow.Top};
  SHORT width = static_cast<SHORT>(std::min(8, sizeOf(info.srWindow).cols));
  SMALL_RECT cells{corner.X, corner.Y, static_cast<SHORT>(corner.X + width - 1), corner.Y};
  CHAR_INFO saved[8];
  bool kept = ReadConsoleOutputW(output, saved, {width, 1}, {0, 0}, &cells) != 0;
  SetConsoleCursorPosition(output, corner);
  writeAll(std::string(seq::wrapOff));
  bool moved = !(bufferInfo().dwCursorPosition == corner);
  if (kept) WriteConsoleOutputW(output, saved, {width, 1}, {0, 0}, &cells);
  SetConsoleCursorPosition(output, info.dwCursorPosition);
  return !moved;
}

// Puts back the player's buffer and window sizes, when they are still the ones the game made:
// a player who resized meanwhile keeps theirs. The window shrinks first, so that it fits in the
// buffer put back, and where the cursor stays in sight.
void restoreSizes(const CONSOLE_SCREEN_BUFFER_INFO& player,
                  const CONSOLE_SCREEN_BUFFER_INFO& made) {
  CONSOLE_SCREEN_BUFFER_INFO now = bufferInfo();
  if (!(now.dwSize == made.dwSize) || !(sizeOf(now.srWindow) == sizeOf(made.srWindow))) return;
  Size window = sizeOf(player.srWindow);
  SHORT cursor = now.dwCursorPosition.Y;
  int top = now.srWindow.Top;
  if (cursor >= top + window.rows) top = cursor - window.rows + 1;
  top = std::clamp(top, 0, player.dwSize.Y - window.rows);
  int left = std::clamp<int>(player.srWindow.Left, 0, player.dwSize.X - window.cols);
  SMALL_RECT back{static_cast<SHORT>(left), static_cast<SHORT>(top),
                  static_cast<SHORT>(left + window.cols - 1),
                  static_cast<SHORT>(top + window.rows - 1)};
  SetConsoleWindowInfo(output, TRUE, &back);
  if (!(now.dwSize == player.dwSize)) SetConsoleScreenBufferSize(output, player.dwSize);
}

// Makes a window smaller than the game needs large enough, growing the buffer first where the
// window would not fit in it, and keeping the window's bottom row, what the player saw last.
// A console that cannot be resized (Windows Terminal) refuses or ignores the calls: then it is
// left as it was, and the game says how large the window must be.
void fitWindow() {
  CONSOLE_SCREEN_BUFFER_INFO player;
  if (!GetConsoleScreenBufferInfo(output, &player)) return;
  Size window = sizeOf(player.srWindow);
  if (window.cols >= minCols && window.rows >= minRows) return;
  Size wanted{std::max(window.cols, minCols), std::max(window.rows, minRows)};
  COORD buffer{std::max<SHORT>(player.dwSize.X, static_cast<SHORT>(wanted.cols)),
               std::max<SHORT>(player.dwSize.Y, static_cast<SHORT>(wanted.rows))};
  if (!(buffer == player.dwSize) && !SetConsoleScreenBufferSize(output, buffer)) return;
  int left = std::min<int>(player.srWindow.Left, buffer.X - wanted.cols);
  int bottom = std::clamp<int>(player.srWindow.Bottom, wanted.rows - 1, buffer.Y - 1);
  SMALL_RECT grown{static_cast<SHORT>(left), static_cast<SHORT>(bottom - wanted.rows + 1),
                   static_cast<SHORT>(left + wanted.cols - 1), static_cast<SHORT>(bottom)};
  SetConsoleWindowInfo(output, TRUE, &grown);
  CONSOLE_SCREEN_BUFFER_INFO made = bufferInfo();
  auto undo = [player, made] { restoreSizes(player, made); };
  if (!(sizeOf(made.srWindow) == wanted)) {
    undo();
    return;
  }
  undoList.push_back(undo);
}

// Keystrokes and window events, no mouse, no quick edit (a click would freeze the output);
// output that understands terminal sequences where the console can; the border in UTF-8; the
// window large enough where the console allows; a timer precise enough for an even pace. Each
// with its undo.
void setUp() {
  DWORD inputMode = 0;
  GetConsoleMode(input, &inputMode);
  // Quick edit and insert mode only go back with the flag that says they are given.
  DWORD restoreInput = inputMode;
  if (inputMode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE)) {
    restoreInput |= ENABLE_EXTENDED_FLAGS;
  }
  undoList.push_back([restoreInput] { SetConsoleMode(input, restoreInput); });
  // Keys as key events, not as terminal sequences.
  DWORD off = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT |
              ENABLE_VIRTUAL_TERMINAL_INPUT;
  SetConsoleMode(
      input,
      (inputMode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS) & ~off);

  DWORD outputMode = 0;
  GetConsoleMode(output, &outputMode);
  undoList.push_back([outputMode] { SetConsoleMode(output, outputMode); });
  virtualTerminal = SetConsoleMode(output, outputMode | ENABLE_PROCESSED_OUTPUT |
                                               ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                               DISABLE_NEWLINE_AUTO_RETURN) != 0;
  if (virtualTerminal && !sequencesTakeEffect()) {
    virtualTerminal = false;
    SetConsoleMode(output, outputMode | ENABLE_PROCESSED_OUTPUT);
  }

  UINT codePage = GetConsoleOutputCP();
  undoList.push_back([codePage] { SetConsoleOutputCP(codePage); });
  SetConsoleOutputCP(CP_UTF8);

  CONSOLE_CURSOR_INFO cursor;
  GetConsoleCursorInfo(output, &cursor);
  undoList.push_back([cursor] { SetConsoleCursorInfo(output, &cursor); });

  fitWindow();

  if (virtualTerminal) {
    undoList.push_back(
        [] { writeAll(std::string(seq::leftovers) + seq::wrapOn + seq::showCursor); });
  }

  timeBeginPeriod(1);
  undoList.push_back([] { timeEndPeriod(1); });
}

// ---- Keys -------------------------------------------------------------------------------------

// Keys without a character give a lead code and a second code, as the runtime's keyboard
// functions give them and the key decoder gives them on POSIX, whatever the modifiers; the
// second code is never Escape or space.
struct SpecialKey {
  WORD key;
  int lead;
  int code;
};
constexpr SpecialKey specialKeys[] = {
    {VK_UP, editingLead, 0x48},     {VK_DOWN, editingLead, 0x50},   {VK_RIGHT, editingLead, 0x4D},
    {VK_LEFT, editingLead, 0x4B},   {VK_HOME, editingLead, 0x47},   {VK_END, editingLead, 0x4F},
    {VK_INSERT, editingLead, 0x52}, {VK_DELETE, editingLead, 0x53}, {VK_PRIOR, editingLead, 0x49},
    {VK_NEXT, editingLead, 0x51},   {VK_F1, otherLead, 0x3B},       {VK_F2, otherLead, 0x3C},
    {VK_F3, otherLead, 0x3D},       {VK_F4, otherLead, 0x3E},       {VK_F5, otherLead, 0x3F},
    {VK_F6, otherLead, 0x40},       {VK_F7, otherLead, 0x41},       {VK_F8, otherLead, 0x42},
    {VK_F9, otherLead, 0x43},       {VK_F10, otherLead, 0x44},      {VK_F11, otherLead, 0x85},
    {VK_F12, otherLead, 0x86},
};
constexpr int backTabCode = 0x0F;

// Turns key events into the codes the game reads. A character is its code, beyond ASCII its
// bytes in UTF-8 as a terminal sends them; a key with no character and none of the special
// keys' codes (Shift, a dead key, the Windows key) gives nothing.
class KeyReader {
 public:
  void take(const KEY_EVENT_RECORD& key, std::vector<int>& codes) {
    wchar_t c = key.uChar.UnicodeChar;
    // A character typed as Alt and digits on the keypad comes when Alt is let go.
    bool altCode = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && c != 0;
    if (!key.bKeyDown && !altCode) return;
    int repeat = std::clamp<int>(key.wRepeatCount, 1, maxRepeat);
    for (int i = 0; i < repeat; ++i) {
      if (c == L'\t' && (key.dwControlKeyState & SHIFT_PRESSED)) {
        codes.insert(codes.end(), {otherLead, backTabCode});
      } else if (c != 0) {
        character(c, codes);
      } else {
        for (const SpecialKey& special : specialKeys) {
          if (special.key == key.wVirtualKeyCode) {
            codes.insert(codes.end(), {special.lead, special.code});
          }
        }
      }
    }
  }

 private:
  void character(wchar_t c, std::vector<int>& codes) {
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

  wchar_t high_ = 0;
};

// ---- The system part --------------------------------------------------------------------------

class WindowsSystem : public System {
 public:
  WindowsSystem() {
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    known_ = sizeOf(info.srWindow);
    origin = {info.srWindow.Left, info.srWindow.Top};
  }

  Size size() override { return consoleSize(); }

  // Each pass takes what is there, then waits for input or the stop, never past `until` nor
  // longer than the window's poll: the time-out is counted down from `until` every pass, in
  // whole milliseconds that never reach beyond it, and the last fraction is yielded away.
  Happened wait(Millis until) override {
    Happened happened;
    HANDLE handles[] = {stopEvent, input};
    for (;;) {
      if (stopping) leave(interruptStatus);
      readInput(happened);
      noteWindow(happened);
      Millis left = until - now();
      if (!happened.keystrokes.empty() || happened.resized || left <= 0) return happened;
      if (left < 1) {
        while (now() < until) SwitchToThread();
        return happened;
      }
      DWORD timeout = static_cast<DWORD>(std::min<Millis>(left, windowPollMs));
      if (WaitForMultipleObjects(2, handles, FALSE, timeout) == WAIT_FAILED) {
        leave(lostConsoleStatus);
      }
    }
  }

  void send(const std::string& bytes) override { writeAll(bytes); }

  // Noted for the way out. Without terminal sequences the (hidden) cursor also goes there now:
  // a console scrolls its window to the cursor when a key is pressed.
  void park(int row, int rows) override {
    parkRow = row;
    parkRows = rows;
    if (virtualTerminal) return;
    COORD cursor{origin.X, static_cast<SHORT>(origin.Y + std::min(row, rows - 1))};
    if (cursor == cursor_) return;
    cursor_ = cursor;
    SetConsoleCursorPosition(output, cursor);
  }

  // Ctrl-C and Ctrl-Break come to the control handler, never as keys.
  void signalKey(int) override {}

  void leave(int status) override {
    restoreConsole();
    std::exit(status);
  }

 private:
  // Key events become keystrokes; mouse, focus, menu and buffer size events are passed over,
  // the size being looked at after each read.
  void readInput(Happened& happened) {
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(input, &count) && count > 0) {
      INPUT_RECORD records[64];
      DWORD read = 0;
      if (!ReadConsoleInputW(input, records, std::min<DWORD>(count, 64), &read) || read == 0) {
        return;
      }
      for (DWORD i = 0; i < read; ++i) {
        if (records[i].EventType == KEY_EVENT) {
          keys_.take(records[i].Event.KeyEvent, happened.keystrokes);
        }
      }
    }
  }

  // A new size moves the frames to where the window now is.
  void noteWindow(Happened& happened) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return;
    Size size = sizeOf(info.srWindow);
    if (size == known_) return;
    known_ = size;
    origin = {info.srWindow.Left, info.srWindow.Top};
    cursor_ = {-1, -1};
    happened.resized = true;
  }

  Size known_{};
  KeyReader keys_;
  COORD cursor_{-1, -1};
};

// ---- Displays ---------------------------------------------------------------------------------

// Without terminal sequences: each changed row written in place in the window, which neither
// moves the cursor nor scrolls, so the last cell is safe too.
class ConsoleCallDisplay : public Display {
 public:
  explicit ConsoleCallDisplay(Size window) { resize(window); }

  void show(const Screen& frame) override {
    int cols = std::min(shown_.cols(), frame.cols());
    for (int y = 0; y < std::min(shown_.rows(), frame.rows()); ++y) {
      std::string row = frame.text(0, y, cols);
      if (valid_ && shown_.text(0, y, cols) == row) continue;
      writeRow(y, row);
      for (int x = 0; x < cols; ++x) shown_.set(x, y, row[static_cast<std::size_t>(x)]);
    }
    valid_ = true;
  }

  void forget() override { valid_ = false; }

  void resize(Size window) override {
    window_ = window;
    Size grid = gridFor(window);
    shown_ = Screen(grid.cols, grid.rows);
    valid_ = false;
  }

  // The window blanked, the text from its corner on, as a terminal would wrap it.
  void message(const std::string& text) override {
    valid_ = false;
    DWORD written = 0;
    for (int y = 0; y < window_.rows; ++y) {
      FillConsoleOutputCharacterA(output, ' ', static_cast<DWORD>(window_.cols), at(0, y),
                                  &written);
    }
    std::size_t cols = static_cast<std::size_t>(std::max(window_.cols, 1));
    for (std::size_t from = 0, y = 0;
         from < text.size() && y < static_cast<std::size_t>(window_.rows); from += cols, ++y) {
      std::string line = text.substr(from, cols);
      WriteConsoleOutputCharacterA(output, line.c_str(), static_cast<DWORD>(line.size()),
                                   at(0, static_cast<int>(y)), &written);
    }
  }

 private:
  static COORD at(int x, int y) {
    return {static_cast<SHORT>(origin.X + x), static_cast<SHORT>(origin.Y + y)};
  }

  static void writeRow(int y, const std::string& row) {
    std::wstring wide;
    for (char c : row) {
      bool plain = c >= 0x20 && c <= 0x7E;
      wide += c == borderCell ? L'\u2592' : plain ? static_cast<wchar_t>(c) : L'?';
    }
    DWORD written = 0;
    WriteConsoleOutputCharacterW(output, wide.c_str(), static_cast<DWORD>(wide.size()), at(0, y),
                                 &written);
  }

  Size window_{};
  Screen shown_;
  bool valid_ = false;
};

// Frames through another display, with the cursor's visibility and height set by console call,
// which also sets the height that terminal sequences cannot. A message shows no cursor.
class WithCursorShape : public Display {
 public:
  explicit WithCursorShape(Display& frames) : frames_(frames) {
    GetConsoleCursorInfo(output, &cursor_);
  }

  void show(const Screen& frame) override {
    frames_.show(frame);
    setCursor({static_cast<DWORD>(frame.cursorSize()), frame.cursorVisible()});
  }
  void forget() override { frames_.forget(); }
  void resize(Size window) override { frames_.resize(window); }
  void message(const std::string& text) override {
    frames_.message(text);
    setCursor({cursor_.dwSize, FALSE});
  }

 private:
  void setCursor(CONSOLE_CURSOR_INFO cursor) {
    if (cursor.dwSize == cursor_.dwSize && !cursor.bVisible == !cursor_.bVisible) return;
    cursor_ = cursor;
    SetConsoleCursorInfo(output, &cursor);
  }

  Display& frames_;
  CONSOLE_CURSOR_INFO cursor_{25, TRUE};
};

}  // namespace

const char* openTerminal() {
  input = GetStdHandle(STD_INPUT_HANDLE);
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode) || !GetConsoleMode(output, &mode))
    return "este nevoie de un terminal";
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  handedBackEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent || !handedBackEvent) return "este nevoie de un terminal";
  // Ctrl-C ends the game even where the parent had it ignored.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onControl, TRUE);
  setUp();
  std::atexit(restoreConsole);

  static WindowsSystem system;
  // Not every console keeps the column on a line feed: moves down are sequences here.
  static SequenceDisplay sequences(system, system.size(), true, false);
  static ConsoleCallDisplay consoleCalls(system.size());
  static WithCursorShape display(virtualTerminal ? static_cast<Display&>(sequences) : consoleCalls);
  static Device device(system, display);
  attach(device, device.grid().cols, device.grid().rows);
  if (device.tooSmall()) device.repaint();
  return nullptr;
}

}  // namespace console

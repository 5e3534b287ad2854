#include "console/console.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <conio.h>
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/device.h"
#include "console/sequences.h"

namespace console {

namespace {

HANDLE input;
HANDLE output;
bool virtualTerminal = false;

// Each change made to the console, with what undoes it; undone last first, once, on the way
// out or from the Ctrl-C handler's thread.
std::vector<std::function<void()>> undoList;
volatile LONG restored = 0;
// Where the cursor goes before the console is handed back: below the last frame's text.
volatile LONG parkRow = 0;
volatile LONG parkNewLine = 0;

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

void restoreConsole() {
  if (InterlockedExchange(&restored, 1) != 0) return;
  COORD park{0, static_cast<SHORT>(parkRow)};
  SetConsoleCursorPosition(output, park);
  if (parkNewLine) writeAll("\n", 1);
  for (auto undo = undoList.rbegin(); undo != undoList.rend(); ++undo) (*undo)();
}

// Ctrl-C, Ctrl-Break, closing the window: the console goes back first, then the system's
// own handler ends the process.
BOOL WINAPI onControl(DWORD) {
  restoreConsole();
  return FALSE;
}

Size consoleSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return {minCols, minRows};
  return {info.srWindow.Right - info.srWindow.Left + 1,
          info.srWindow.Bottom - info.srWindow.Top + 1};
}

// Keystrokes, and output that understands terminal sequences where the console can; the
// border in UTF-8; a timer precise enough for an even pace. Each with its undo.
void setUp() {
  DWORD inputMode = 0;
  GetConsoleMode(input, &inputMode);
  undoList.push_back([inputMode] { SetConsoleMode(input, inputMode); });
  SetConsoleMode(input, (inputMode | ENABLE_PROCESSED_INPUT) &
                            ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));

  DWORD outputMode = 0;
  GetConsoleMode(output, &outputMode);
  undoList.push_back([outputMode] { SetConsoleMode(output, outputMode); });
  virtualTerminal = SetConsoleMode(output, outputMode | ENABLE_PROCESSED_OUTPUT |
                                               ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                               DISABLE_NEWLINE_AUTO_RETURN) != 0;

  UINT codePage = GetConsoleOutputCP();
  undoList.push_back([codePage] { SetConsoleOutputCP(codePage); });
  SetConsoleOutputCP(CP_UTF8);

  CONSOLE_CURSOR_INFO cursor;
  GetConsoleCursorInfo(output, &cursor);
  undoList.push_back([cursor] { SetConsoleCursorInfo(output, &cursor); });

  if (virtualTerminal) {
    writeAll(std::string(seq::wrapOff));
    undoList.push_back(
        [] { writeAll(std::string(seq::leftovers) + seq::wrapOn + seq::showCursor); });
  }

  timeBeginPeriod(1);
  undoList.push_back([] { timeEndPeriod(1); });
}

class WindowsSystem : public System {
 public:
  Millis now() override {
    using namespace std::chrono;
    return duration<Millis, std::milli>(steady_clock::now().time_since_epoch()).count();
  }

  Size size() override { return consoleSize(); }

  // The runtime's keyboard functions give keystrokes already decoded, special keys as a lead
  // code and a second code; the console's input handle is signalled on any input event.
  Happened wait(Millis until) override {
    Happened happened;
    if (!takeKeystrokes(happened)) {
      DWORD timeout = INFINITE;
      if (until != never)
        timeout = static_cast<DWORD>(std::ceil(std::max<Millis>(until - now(), 0)));
      WaitForSingleObject(input, timeout);
      if (!takeKeystrokes(happened)) dropOtherEvents();
    }
    Size now = consoleSize();
    happened.resized = now.cols != known_.cols || now.rows != known_.rows;
    known_ = now;
    return happened;
  }

  void send(const std::string& bytes) override { writeAll(bytes); }

  // The cursor goes there on the way out, Ctrl-C included; a new line when below the window.
  void park(int row, int rows) override {
    parkRow = std::min(row, rows - 1);
    parkNewLine = row >= rows;
  }

  // Ctrl-C and Ctrl-Break come to the control handler, never as keys.
  void signalKey(int) override {}

  void leave(int status) override {
    restoreConsole();
    std::exit(status);
  }

 private:
  static bool takeKeystrokes(Happened& happened) {
    while (_kbhit()) happened.keystrokes.push_back(_getch());
    return !happened.keystrokes.empty();
  }

  // Mouse, focus and key-release events would keep the input handle signalled.
  static void dropOtherEvents() {
    INPUT_RECORD records[32];
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(input, &count) || count == 0) return;
    ReadConsoleInputW(input, records, std::min<DWORD>(count, 32), &count);
  }

  Size known_ = consoleSize();
};

// Without terminal sequences: each changed row written in place, which neither moves the
// cursor nor scrolls, so the last cell is safe too.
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
    Size grid = gridFor(window);
    shown_ = Screen(grid.cols, grid.rows);
    valid_ = false;
  }

  void message(const std::string& text) override {
    valid_ = false;
    DWORD written = 0;
    FillConsoleOutputCharacterA(output, ' ', static_cast<DWORD>(shown_.cols()) * shown_.rows(),
                                {0, 0}, &written);
    WriteConsoleOutputCharacterA(output, text.c_str(), static_cast<DWORD>(text.size()), {0, 0},
                                 &written);
  }

 private:
  static void writeRow(int y, const std::string& row) {
    std::wstring wide;
    for (char c : row) {
      bool plain = c >= 0x20 && c <= 0x7E;
      wide += c == borderCell ? L'\u2592' : plain ? static_cast<wchar_t>(c) : L'?';
    }
    DWORD written = 0;
    WriteConsoleOutputCharacterW(output, wide.c_str(), static_cast<DWORD>(wide.size()),
                                 {0, static_cast<SHORT>(y)}, &written);
  }

  Screen shown_;
  bool valid_ = false;
};

// Frames through another display, with the cursor's visibility and height set by console call,
// which also sets the height that terminal sequences cannot.
class WithCursorShape : public Display {
 public:
  explicit WithCursorShape(Display& frames) : frames_(frames) {}

  void show(const Screen& frame) override {
    frames_.show(frame);
    CONSOLE_CURSOR_INFO cursor{static_cast<DWORD>(frame.cursorSize()), frame.cursorVisible()};
    if (cursor.dwSize == cursor_.dwSize && cursor.bVisible == cursor_.bVisible) return;
    cursor_ = cursor;
    SetConsoleCursorInfo(output, &cursor);
  }
  void forget() override { frames_.forget(); }
  void resize(Size window) override { frames_.resize(window); }
  void message(const std::string& text) override { frames_.message(text); }

 private:
  Display& frames_;
  CONSOLE_CURSOR_INFO cursor_{0, TRUE};
};

}  // namespace

const char* openTerminal() {
  input = GetStdHandle(STD_INPUT_HANDLE);
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode) || !GetConsoleMode(output, &mode)) {
    return "este nevoie de un terminal";
  }
  setUp();
  std::atexit(restoreConsole);
  SetConsoleCtrlHandler(onControl, TRUE);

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

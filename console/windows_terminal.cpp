#include "console/system_terminal.h"

// clang-format off
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <conio.h>
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/device_terminal.h"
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
// The row the cursor goes to before the console is handed back: below the last frame's text.
volatile LONG parkRow = 0;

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
  for (auto undo = undoList.rbegin(); undo != undoList.rend(); ++undo) (*undo)();
}

// Ctrl-C, Ctrl-Break, closing the window: the console goes back first, then the system's
// own handler ends the process.
BOOL WINAPI onControl(DWORD) {
  restoreConsole();
  return FALSE;
}

bool consoleSize(int& cols, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return false;
  cols = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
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

class WindowsTerminal : public DeviceTerminal {
 public:
  WindowsTerminal(int cols, int rows)
      // Not every console keeps the column on a line feed: moves down are sequences here.
      : DeviceTerminal(cols, rows, true, false), shown_(cols, rows) {}

  void present(const Screen& screen) override {
    if (virtualTerminal) {
      DeviceTerminal::present(screen);
    } else if (!tooSmall()) {
      drawWithConsoleCalls(screen);
    }
    applyCursor(screen);
  }

 protected:
  void send(const std::string& bytes) override { writeAll(bytes); }

  void park(const std::string&) override { parkRow = rowBelow(lastFrame()); }

  void leave(int status) override {
    restoreConsole();
    std::exit(status);
  }

  void invalidate() override {
    DeviceTerminal::invalidate();
    shown_ = Screen(cols(), rows());
    shownValid_ = false;
  }

  void showMessage(const std::string& text) override {
    if (virtualTerminal) {
      DeviceTerminal::showMessage(text);
      return;
    }
    invalidate();
    clearConsole();
    DWORD written = 0;
    WriteConsoleOutputCharacterA(output, text.c_str(), static_cast<DWORD>(text.size()), {0, 0},
                                 &written);
    parkRow = 1;
  }

  // The runtime's keyboard functions give keystrokes already decoded, special keys as a lead
  // code and a second code; the console's input handle is signalled on any input event.
  void waitOnce(Millis until, KeyDecoder& keys) override {
    if (takeKeys(keys)) return;
    DWORD timeout = INFINITE;
    if (until != never) timeout = static_cast<DWORD>(std::ceil(std::max<Millis>(until - now(), 0)));
    WaitForSingleObject(input, timeout);
    if (!takeKeys(keys)) dropOtherEvents();
  }

  void afterWait() override {
    int cols = 0;
    int rows = 0;
    if (!consoleSize(cols, rows) || (cols == this->cols() && rows == this->rows())) return;
    resize(cols, rows);
  }

 private:
  static bool takeKeys(KeyDecoder& keys) {
    bool any = false;
    while (_kbhit()) {
      keys.feedKeystroke(_getch());
      any = true;
    }
    return any;
  }

  // Mouse, focus and key-release events would keep the input handle signalled.
  static void dropOtherEvents() {
    INPUT_RECORD records[32];
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(input, &count) || count == 0) return;
    ReadConsoleInputW(input, records, std::min<DWORD>(count, 32), &count);
  }

  static LONG rowBelow(const Screen& frame) {
    LONG below = 0;
    for (int y = 0; y < frame.rows(); ++y) {
      if (frame.row(y).find_first_not_of(' ') != std::string::npos) below = y + 1;
    }
    return std::min<LONG>(below, frame.rows() - 1);
  }

  void applyCursor(const Screen& screen) {
    CONSOLE_CURSOR_INFO cursor{static_cast<DWORD>(screen.cursorSize()), screen.cursorVisible()};
    if (cursor.dwSize == cursor_.dwSize && cursor.bVisible == cursor_.bVisible) return;
    cursor_ = cursor;
    SetConsoleCursorInfo(output, &cursor);
    if (screen.cursorVisible()) {
      SetConsoleCursorPosition(
          output, {static_cast<SHORT>(screen.cursorX()), static_cast<SHORT>(screen.cursorY())});
    }
  }

  void clearConsole() {
    DWORD written = 0;
    FillConsoleOutputCharacterA(output, ' ', static_cast<DWORD>(cols() * rows()), {0, 0}, &written);
  }

  // Without terminal sequences: each changed row written in place, which neither moves the
  // cursor nor scrolls, so the last cell is safe too.
  void drawWithConsoleCalls(const Screen& screen) {
    int cols = std::min(this->cols(), screen.cols());
    for (int y = 0; y < std::min(rows(), screen.rows()); ++y) {
      std::string row = screen.text(0, y, cols);
      if (shownValid_ && shown_.text(0, y, cols) == row) continue;
      std::wstring wide;
      for (char c : row) {
        bool plain = c >= 0x20 && c <= 0x7E;
        wide += c == borderCell ? L'\u2592' : plain ? static_cast<wchar_t>(c) : L'?';
      }
      DWORD written = 0;
      WriteConsoleOutputCharacterW(output, wide.c_str(), static_cast<DWORD>(wide.size()),
                                   {0, static_cast<SHORT>(y)}, &written);
    }
    shown_ = screen;
    shown_.resize(this->cols(), rows());
    shownValid_ = true;
    parkRow = rowBelow(screen);
  }

  Screen shown_;
  bool shownValid_ = false;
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

  int cols = minCols;
  int rows = minRows;
  consoleSize(cols, rows);
  static WindowsTerminal terminal(cols, rows);
  attach(terminal, WindowsTerminal::gridCols(cols), WindowsTerminal::gridRows(rows));
  if (cols < minCols || rows < minRows) terminal.repaint();
  return nullptr;
}

}  // namespace console

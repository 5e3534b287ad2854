// SPDX-License-Identifier: MIT
// The Windows system's part of the console: the console's modes, code page, cursor and window
// size, the control handler, key events read as keystrokes, and frames by terminal sequences or
// by console calls. It makes its own changes and starts the device (device.h).
#include "console/console.h"
// clang-format off
#include "base/windows_api.h"
#include <mmsystem.h>  // after the Windows API
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/write_all.h"
#include "console/device.h"
#include "console/sequences.h"
#include "console/undo_list.h"
#include "console/windows_console.h"
#include "console/windows_keys.h"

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

// The changes made to the console, undone on the way out, always on the main thread; and what
// each found, for its undo.
UndoList changes;
DWORD foundInputMode;
DWORD hiddenInputModes;  // what goes back where the console did not report them
DWORD foundOutputMode;
UINT foundCodePage;
CONSOLE_CURSOR_INFO foundCursor;
CONSOLE_SCREEN_BUFFER_INFO foundSizes;
CONSOLE_SCREEN_BUFFER_INFO fittedSizes;
// The row of the window the cursor goes to before the console is handed back, below the last
// frame's text; the window's height when that is below the window.
int exitRow = 0;
int exitRows = minRows;

void writeAll(const char* data, std::size_t size) {
  base::writeAll(data, size, [](const char* bytes, std::size_t count) {
    DWORD written = 0;
    return WriteFile(output, bytes, static_cast<DWORD>(count), &written, nullptr) ? written : 0;
  });
}

void writeAll(const std::string& bytes) {
  writeAll(bytes.data(), bytes.size());
}

void writeText(const char* text) {
  writeAll(text, std::strlen(text));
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

// The cursor to the start of the exit row; below the buffer's last row, a new line there
// scrolls the buffer up, as a terminal's last row does.
void moveCursorToExitRow() {
  CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
  int row = origin.Y + exitRow;
  if (row >= info.dwSize.Y) {
    SetConsoleCursorPosition(output, {origin.X, static_cast<SHORT>(info.dwSize.Y - 1)});
    writeAll("\n", 1);
    return;
  }
  SetConsoleCursorPosition(output, {origin.X, static_cast<SHORT>(row)});
  scrollToRow(static_cast<SHORT>(row));
}

// Whether buffer row `row` holds nothing but blanks.
bool rowIsBlank(SHORT row, SHORT cols) {
  std::vector<wchar_t> text(static_cast<std::size_t>(std::max<SHORT>(cols, 0)));
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(output, text.data(), static_cast<DWORD>(text.size()), {0, row},
                                   &read)) {
    return true;
  }
  return std::all_of(text.begin(), text.begin() + read, [](wchar_t c) { return c == L' ' || !c; });
}

// The buffer put back smaller than the game made it keeps the frame's upper rows and may leave
// the cursor on one of them. The cursor then goes a row down, or where there is none, the
// buffer's rows scroll up one, as a terminal's do, so that the prompt gets a row of its own.
void cursorOnAnEmptyRow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  COORD cursor = info.dwCursorPosition;
  if (rowIsBlank(cursor.Y, info.dwSize.X)) return;
  if (cursor.Y + 1 < info.dwSize.Y) {
    ++cursor.Y;
  } else {
    SMALL_RECT rows{0, 1, static_cast<SHORT>(info.dwSize.X - 1),
                    static_cast<SHORT>(info.dwSize.Y - 1)};
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = info.wAttributes;
    ScrollConsoleScreenBufferW(output, &rows, nullptr, {0, 0}, &blank);
  }
  SetConsoleCursorPosition(output, cursor);
  scrollToRow(cursor.Y);
}

void restoreConsole() {
  bool made = changes.anyMade();
  // Terminal sequences count rows from the top of what the console shows, wherever that is.
  if (made) {
    if (virtualTerminal) {
      writeAll(exitRowBytes(exitRow, exitRows));
    } else {
      moveCursorToExitRow();
    }
  }
  changes.undoChanges(writeText);
  if (made) cursorOnAnEmptyRow();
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

// One dimension of the buffer or the window on the way out: back to the player's when the
// game's change still stands, the player's own change kept.
int sizeOnTheWayOut(int player, int made, int now) {
  return now == made ? player : now;
}

// Puts back the buffer and window sizes the game changed, dimension by dimension: whatever the
// player changed meanwhile stays, the window cut to fit in the buffer put back. The window is
// set first, so that it fits in the buffer at every step, and where the cursor stays in sight.
void restoreSizes() {
  const CONSOLE_SCREEN_BUFFER_INFO& player = foundSizes;
  const CONSOLE_SCREEN_BUFFER_INFO& made = fittedSizes;
  CONSOLE_SCREEN_BUFFER_INFO now;
  if (!GetConsoleScreenBufferInfo(output, &now)) return;
  COORD buffer{static_cast<SHORT>(sizeOnTheWayOut(player.dwSize.X, made.dwSize.X, now.dwSize.X)),
               static_cast<SHORT>(sizeOnTheWayOut(player.dwSize.Y, made.dwSize.Y, now.dwSize.Y))};
  Size was = sizeOf(player.srWindow);
  Size game = sizeOf(made.srWindow);
  Size seen = sizeOf(now.srWindow);
  Size window{std::min<int>(sizeOnTheWayOut(was.cols, game.cols, seen.cols), buffer.X),
              std::min<int>(sizeOnTheWayOut(was.rows, game.rows, seen.rows), buffer.Y)};
  if (buffer == now.dwSize && window == seen) return;
  int top = windowTopShowing(now.dwCursorPosition.Y, now.srWindow.Top, window.rows, buffer.Y);
  int left = std::clamp<int>(player.srWindow.Left, 0, buffer.X - window.cols);
  SMALL_RECT back{static_cast<SHORT>(left), static_cast<SHORT>(top),
                  static_cast<SHORT>(left + window.cols - 1),
                  static_cast<SHORT>(top + window.rows - 1)};
  SetConsoleWindowInfo(output, TRUE, &back);
  if (!(buffer == now.dwSize)) SetConsoleScreenBufferSize(output, buffer);
}

// Makes a window smaller than the game needs large enough, growing the buffer first where the
// window would not fit in it, and keeping the window's bottom row, what the player saw last.
// A console that cannot be resized (Windows Terminal) refuses or ignores the calls: then it is
// left as it was, and the game says how large the window must be.
// Nothing to put back unless it made the window large enough.
void fitWindow() {
  if (!GetConsoleScreenBufferInfo(output, &foundSizes)) return;
  fittedSizes = foundSizes;
  const CONSOLE_SCREEN_BUFFER_INFO& player = foundSizes;
  Size window = sizeOf(player.srWindow);
  if (fitsTheGame(window)) return;
  Size wanted{std::max(window.cols, minCols), std::max(window.rows, minRows)};
  COORD buffer{std::max<SHORT>(player.dwSize.X, static_cast<SHORT>(wanted.cols)),
               std::max<SHORT>(player.dwSize.Y, static_cast<SHORT>(wanted.rows))};
  if (!(buffer == player.dwSize) && !SetConsoleScreenBufferSize(output, buffer)) return;
  int left = std::min<int>(player.srWindow.Left, buffer.X - wanted.cols);
  int bottom = std::clamp<int>(player.srWindow.Bottom, wanted.rows - 1, buffer.Y - 1);
  SMALL_RECT grown{static_cast<SHORT>(left), static_cast<SHORT>(bottom - wanted.rows + 1),
                   static_cast<SHORT>(left + wanted.cols - 1), static_cast<SHORT>(bottom)};
  SetConsoleWindowInfo(output, TRUE, &grown);
  fittedSizes = bufferInfo();
  if (!(sizeOf(fittedSizes.srWindow) == wanted)) {
    restoreSizes();
    fittedSizes = foundSizes;
  }
}

// One of the player's console settings, `Console` in the registry's user part, 0 or 1; where
// it is not there, `otherwise`.
bool consoleSetting(const wchar_t* name, bool otherwise) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Console", name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return otherwise;
  }
  return value != 0;
}

// Quick edit and insert mode as a new console has them, by the player's settings; on where the
// player set none, as Windows 10 starts them; auto position on.
DWORD newConsoleInputModes() {
  DWORD modes = ENABLE_AUTO_POSITION;
  if (consoleSetting(L"QuickEdit", true)) modes |= ENABLE_QUICK_EDIT_MODE;
  if (consoleSetting(L"InsertMode", true)) modes |= ENABLE_INSERT_MODE;
  return modes;
}

// Keys as key events, not as terminal sequences, and window events; no mouse, no quick edit (a
// click would freeze the output).
void takeInput() {
  GetConsoleMode(input, &foundInputMode);
  hiddenInputModes = newConsoleInputModes();
  DWORD off = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT |
              ENABLE_VIRTUAL_TERMINAL_INPUT;
  DWORD on = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  SetConsoleMode(input, (foundInputMode | on) & ~off);
}

void restoreInput() {
  SetConsoleMode(input, inputModeOnTheWayOut(foundInputMode, hiddenInputModes));
}

// Output that understands terminal sequences, where the console can.
void takeOutput() {
  GetConsoleMode(output, &foundOutputMode);
  virtualTerminal = SetConsoleMode(output, foundOutputMode | ENABLE_PROCESSED_OUTPUT |
                                               ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                               DISABLE_NEWLINE_AUTO_RETURN) != 0;
  if (virtualTerminal && !sequencesTakeEffect()) {
    virtualTerminal = false;
    SetConsoleMode(output, foundOutputMode | ENABLE_PROCESSED_OUTPUT);
  }
}

void restoreOutput() {
  SetConsoleMode(output, foundOutputMode);
}

// The border in UTF-8.
void takeCodePage() {
  foundCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
}

void restoreCodePage() {
  SetConsoleOutputCP(foundCodePage);
}

// Its shape and visibility change with the frames.
void noteCursor() {
  GetConsoleCursorInfo(output, &foundCursor);
}

void restoreCursor() {
  SetConsoleCursorInfo(output, &foundCursor);
}

// A timer precise enough for an even pace.
void takeTimer() {
  timeBeginPeriod(1);
}

void restoreTimer() {
  timeEndPeriod(1);
}

// Each change with its undo; those every terminal gets come with the device's start-up.
void setUp() {
  changes.add({.make = takeInput, .undo = restoreInput});
  changes.add({.make = takeOutput, .undo = restoreOutput});
  changes.add({.make = takeCodePage, .undo = restoreCodePage});
  changes.add({.make = noteCursor, .undo = restoreCursor});
  changes.add({.make = fitWindow, .undo = restoreSizes});
  changes.add({.make = takeTimer, .undo = restoreTimer});
  changes.makeChanges(writeText);
}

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
  // whole milliseconds that never reach beyond it, and the last fraction is yielded away. The
  // window's size is looked at once a poll, or at once after a buffer size event: each look is
  // a call to the console, which under Wine costs as much as drawing a frame.
  WaitResult wait(Millis until) override {
    WaitResult result;
    HANDLE handles[] = {stopEvent, input};
    for (;;) {
      if (stopping) leave(interruptStatus);
      if (readInput(result) || now() >= nextLook_) noteWindow(result);
      Millis left = until - now();
      if (!result.keystrokes.empty() || result.resized || left <= 0) return result;
      if (left < 1) {
        while (now() < until) SwitchToThread();
        return result;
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
  void setExitRow(int row, int rows) override {
    exitRow = row;
    exitRows = rows;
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
  // Key events become keystrokes; mouse, focus, menu and buffer size events are passed over.
  // Whether a buffer size event came, which asks for a look at the window.
  bool readInput(WaitResult& result) {
    bool sizeEvent = false;
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(input, &count) && count > 0) {
      INPUT_RECORD records[64];
      DWORD read = 0;
      if (!ReadConsoleInputW(input, records, std::min<DWORD>(count, 64), &read) || read == 0) {
        break;
      }
      for (DWORD i = 0; i < read; ++i) {
        if (records[i].EventType == KEY_EVENT) {
          keys_.appendCodes(records[i].Event.KeyEvent, result.keystrokes);
        }
        sizeEvent = sizeEvent || records[i].EventType == WINDOW_BUFFER_SIZE_EVENT;
      }
    }
    return sizeEvent;
  }

  // A new size moves the frames to where the window now is.
  void noteWindow(WaitResult& result) {
    // A wait of a whole poll may end a fraction early: the next look is due a millisecond
    // sooner.
    nextLook_ = now() + windowPollMs - 1;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return;
    Size size = sizeOf(info.srWindow);
    if (size == known_) return;
    known_ = size;
    origin = {info.srWindow.Left, info.srWindow.Top};
    cursor_ = {-1, -1};
    result.resized = true;
  }

  Size known_{};
  Millis nextLook_ = 0;
  KeyReader keys_;
  COORD cursor_{-1, -1};
};

// ---- Displays ---------------------------------------------------------------------------------

// Without terminal sequences: the rectangle of the cells that changed written in place in the
// window in one call, so that no reader of the console ever sees part of one frame beside part
// of another; a write in place neither moves the cursor nor scrolls, so the last cell is safe
// too. Every cell written takes the colours the console had when the game started, so that no
// earlier output's colours show through; the first whole frame covers the whole grid.
class ConsoleCallDisplay : public Display {
 public:
  ConsoleCallDisplay(Size window, WORD colours) : colours_(colours) { resize(window); }

  void show(const Screen& frame) override {
    Area changed = valid_ ? changedArea(frame)
                          : Area{0, 0, std::min(shown_.cols(), frame.cols()) - 1,
                                 std::min(shown_.rows(), frame.rows()) - 1};
    valid_ = true;
    if (changed.right < changed.left || changed.bottom < changed.top) return;
    int width = changed.right - changed.left + 1;
    std::vector<std::string> rows;
    for (int y = changed.top; y <= changed.bottom; ++y) {
      rows.push_back(frame.text(changed.left, y, width));
      for (int x = changed.left; x <= changed.right; ++x) shown_.set(x, y, frame.at(x, y));
    }
    writeArea(changed.left, changed.top, rows);
  }

  void forget() override { valid_ = false; }

  void resize(Size window) override {
    window_ = window;
    Size grid = gridFor(window);
    shown_ = Screen(grid.cols, grid.rows);
    valid_ = false;
  }

  // Every row of the window written, the text from its corner on, as a terminal would wrap it.
  void message(const std::string& text) override {
    valid_ = false;
    std::size_t cols = static_cast<std::size_t>(std::max(window_.cols, 0));
    std::vector<std::string> rows;
    for (int y = 0; y < window_.rows; ++y) {
      std::size_t from = static_cast<std::size_t>(y) * cols;
      std::string line = from < text.size() ? text.substr(from, cols) : std::string();
      line.resize(cols, ' ');
      rows.push_back(line);
    }
    writeArea(0, 0, rows);
  }

 private:
  // Cells of the grid, both corners included; empty when right < left.
  struct Area {
    int left, top, right, bottom;
  };

  // The smallest rectangle holding every cell of `frame` that differs from what is shown.
  Area changedArea(const Screen& frame) const {
    Area area{shown_.cols(), shown_.rows(), -1, -1};
    forEachChange(shown_, frame, [&](int x, int y) {
      area = {std::min(area.left, x), std::min(area.top, y), std::max(area.right, x),
              std::max(area.bottom, y)};
    });
    return area;
  }

  // Rows of cells, all as wide, from cell (left, top) of the window on, characters and colours
  // in one call.
  void writeArea(int left, int top, const std::vector<std::string>& rows) const {
    if (rows.empty() || rows[0].empty()) return;
    std::size_t width = rows[0].size();
    std::vector<CHAR_INFO> cells(width * rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        CHAR_INFO& cell = cells[y * width + x];
        cell.Char.UnicodeChar = static_cast<wchar_t>(shownCharacter(rows[y][x]));
        cell.Attributes = colours_;
      }
    }
    COORD size{static_cast<SHORT>(width), static_cast<SHORT>(rows.size())};
    SMALL_RECT area{static_cast<SHORT>(origin.X + left), static_cast<SHORT>(origin.Y + top),
                    static_cast<SHORT>(origin.X + left + size.X - 1),
                    static_cast<SHORT>(origin.Y + top + size.Y - 1)};
    WriteConsoleOutputW(output, cells.data(), size, {0, 0}, &area);
  }

  WORD colours_;
  Size window_{};
  Screen shown_;
  bool valid_ = false;
};

// Frames through another display, with the cursor's visibility and height set by console call,
// which also sets the height that terminal sequences cannot. A message shows no cursor. The
// cursor is hidden before the cells change and shown after, so it never blinks in a half-drawn
// frame.
class WithCursorShape : public Display {
 public:
  explicit WithCursorShape(Display& frames) : frames_(frames) {
    GetConsoleCursorInfo(output, &cursor_);
  }

  void show(const Screen& frame) override {
    CONSOLE_CURSOR_INFO cursor{static_cast<DWORD>(frame.cursorSize()), frame.cursorVisible()};
    if (!cursor.bVisible) setCursor(cursor);
    frames_.show(frame);
    setCursor(cursor);
  }
  void forget() override { frames_.forget(); }
  void resize(Size window) override { frames_.resize(window); }
  void message(const std::string& text) override {
    setCursor({cursor_.dwSize, FALSE});
    frames_.message(text);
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

OpenedSystem openSystem() {
  input = GetStdHandle(STD_INPUT_HANDLE);
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode) || !GetConsoleMode(output, &mode))
    return {.refusal = "este nevoie de un terminal"};
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  handedBackEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent || !handedBackEvent) return {.refusal = "este nevoie de un terminal"};
  // The game sets no colours: it shows itself in the ones the console has now.
  WORD colours = bufferInfo().wAttributes;
  // Ctrl-C ends the game even where the parent had it ignored.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onControl, TRUE);
  setUp();
  std::atexit(restoreConsole);

  static WindowsSystem system;
  // Not every console keeps the column on a line feed: moves down are sequences here.
  static SequenceDisplay sequences(system, system.size(), {.lineFeedMovesDown = false});
  static ConsoleCallDisplay consoleCalls(system.size(), colours);
  static WithCursorShape display(virtualTerminal ? static_cast<Display&>(sequences) : consoleCalls);
  // Key events carry no replies: the console is not asked.
  return {.system = &system,
          .display = &display,
          .startUp = {.changes = &changes,
                      .sequences = virtualTerminal ? &sequences : nullptr,
                      .hearsReplies = false}};
}

// A console has no job control: Ctrl-Z is only a character there.
bool canSuspend() {
  return false;
}

}  // namespace console

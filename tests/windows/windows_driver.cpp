// SPDX-License-Identifier: MIT
// Plays the Windows build as a player would, in a console of its own: the driver opens a new
// console, sizes it and fills it with history, starts the game in it, types keys into the
// console's input and reads back what the console's window shows. Needs a console with a
// window: under Wine, a display (cmake/wine-run --display).
//
//   windows_driver GAME.exe
//
// Prints what it checks; ends with status 0 when every check held.

// clang-format off
#include "base/windows_api.h"
#include <mmsystem.h>  // after the Windows API
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/texts.h"

namespace {

// Generous: under load, Wine may take seconds to start a program.
constexpr int startTimeoutMs = 60'000;
constexpr int stepTimeoutMs = 20'000;
constexpr SHORT historyRows = 9001;
// The console's colours when the game starts, which it must show itself in: none the console
// starts with, and none of the history's.
constexpr WORD consoleColours = FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE;
// The history's colours, as coloured output leaves them: each row a bright part and a red one.
constexpr WORD brightHistory =
    FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
constexpr WORD redHistory = FOREGROUND_RED | FOREGROUND_INTENSITY | BACKGROUND_RED;

// The game's texts as the console's window shows them: they are ASCII, one wide character each.
std::wstring wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}
const std::wstring menuLine = wide(menuPrompt);
const std::wstring startLine = wide(startPrompt);
const std::wstring gameOverLine = wide(gameOver);
const std::wstring instructionsLine = wide(instructionsTitle);
const std::wstring howToPlayLine = wide(howToPlay);
const std::wstring tooSmallLine = wide(tooSmallMessage(120, 30));

std::wstring gamePath;
int failures = 0;

void fail(const std::string& what) {
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

void check(bool ok, const std::string& what) {
  if (ok) {
    std::printf("ok: %s\n", what.c_str());
  } else {
    fail(what);
  }
  std::fflush(stdout);
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The driver stays through the Ctrl-C and Ctrl-Break it sends the game, which share its console.
BOOL WINAPI stayOnControl(DWORD type) {
  return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
}

// What the game must put back.
struct State {
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT codePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
  WORD colours = 0;
  COORD buffer{};
  SHORT cols = 0;
  SHORT rows = 0;
};

std::string describe(const State& s) {
  char text[220];
  std::snprintf(text, sizeof text,
                "input mode %#lx, output mode %#lx, code page %u, cursor %lu%% %s, colours %#x, "
                "buffer %dx%d, window %dx%d",
                s.inputMode, s.outputMode, s.codePage, s.cursor.dwSize,
                s.cursor.bVisible ? "shown" : "hidden", s.colours, s.buffer.X, s.buffer.Y, s.cols,
                s.rows);
  return text;
}

bool operator==(const State& a, const State& b) {
  return a.inputMode == b.inputMode && a.outputMode == b.outputMode && a.codePage == b.codePage &&
         a.cursor.dwSize == b.cursor.dwSize && !a.cursor.bVisible == !b.cursor.bVisible &&
         a.colours == b.colours && a.buffer.X == b.buffer.X && a.buffer.Y == b.buffer.Y &&
         a.cols == b.cols && a.rows == b.rows;
}

// A console of the driver's own, which the game is started in.
class Console {
 public:
  // A new console whose buffer is `buffer` big, with a window of `cols` x `rows` whose top is
  // buffer row `top`, at the buffer's bottom unless given, and history in every row down to the
  // window's last, in colours other than the console's.
  Console(COORD buffer, SHORT cols, SHORT rows, SHORT top = -1) {
    if (top < 0) top = static_cast<SHORT>(buffer.Y - rows);
    SHORT bottom = static_cast<SHORT>(top + rows - 1);
    FreeConsole();
    if (!AllocConsole()) fail("a console of our own: error " + std::to_string(GetLastError()));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
    SetConsoleCtrlHandler(stayOnControl, TRUE);
    // The window must fit in the buffer at every step.
    SMALL_RECT small{0, 0, 19, 9};
    SetConsoleWindowInfo(out_, TRUE, &small);
    if (!SetConsoleScreenBufferSize(out_, buffer)) fail("the console's buffer size");
    SMALL_RECT window{0, top, static_cast<SHORT>(cols - 1), bottom};
    if (!SetConsoleWindowInfo(out_, TRUE, &window)) fail("the console's window size");
    writeHistory({buffer.X, static_cast<SHORT>(bottom + 1)});
    SetConsoleTextAttribute(out_, consoleColours);
    SetConsoleCursorPosition(out_, {0, bottom});
  }

  ~Console() {
    if (process_) {
      TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    CloseHandle(in_);
    CloseHandle(out_);
    FreeConsole();
  }

  State state() const {
    State s;
    GetConsoleMode(in_, &s.inputMode);
    GetConsoleMode(out_, &s.outputMode);
    s.codePage = GetConsoleOutputCP();
    GetConsoleCursorInfo(out_, &s.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    s.colours = info.wAttributes;
    s.buffer = info.dwSize;
    s.cols = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    s.rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    return s;
  }

  CONSOLE_SCREEN_BUFFER_INFO bufferInfo() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    return info;
  }

  // How the game is started: as a shell starts it, or with Ctrl-C ignored, as it inherits that
  // from a parent that ignores it, or as a new process group starts.
  enum class Start { plain, ctrlCIgnored, newProcessGroup };

  bool start(Start how = Start::plain) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_;
    startup.hStdOutput = out_;
    startup.hStdError = out_;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + gamePath + L"\"";
    if (how == Start::ctrlCIgnored) SetConsoleCtrlHandler(nullptr, TRUE);
    DWORD flags = how == Start::newProcessGroup ? CREATE_NEW_PROCESS_GROUP : 0;
    bool started = CreateProcessW(gamePath.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  flags, nullptr, nullptr, &startup, &info);
    DWORD error = GetLastError();
    if (how == Start::ctrlCIgnored) SetConsoleCtrlHandler(nullptr, FALSE);
    if (!started) {
      fail("starting the game: error " + std::to_string(error));
      return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    group_ = how == Start::newProcessGroup ? info.dwProcessId : 0;
    return true;
  }

  // The game's exit status, or -1 when it is still running after `timeoutMs`.
  long exitStatus(int timeoutMs) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    CloseHandle(process_);
    process_ = nullptr;
    return static_cast<long>(status);
  }

  // What the window shows, row by row.
  std::vector<std::wstring> window() const {
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    std::vector<std::wstring> rows;
    int cols = info.srWindow.Right - info.srWindow.Left + 1;
    for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
      std::wstring row(static_cast<std::size_t>(cols), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(out_, row.data(), static_cast<DWORD>(cols),
                                  {info.srWindow.Left, y}, &read);
      row.resize(read);
      rows.push_back(row);
    }
    return rows;
  }

  // What the window shows at one moment: every cell read in one call, which the console
  // answers between two of the game's calls, never during one.
  std::vector<std::wstring> snapshot() const {
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    SHORT cols = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(cols * rows));
    SMALL_RECT area = info.srWindow;
    std::vector<std::wstring> shown;
    if (!ReadConsoleOutputW(out_, cells.data(), {cols, rows}, {0, 0}, &area)) return shown;
    for (SHORT y = 0; y < rows; ++y) {
      std::wstring row;
      for (SHORT x = 0; x < cols; ++x) {
        row += cells[static_cast<std::size_t>(y * cols + x)].Char.UnicodeChar;
      }
      shown.push_back(row);
    }
    return shown;
  }

  // Empty when every cell of the window shows the console's colours; otherwise how many do not,
  // and the first of them.
  std::string colourFault() const {
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    int cols = info.srWindow.Right - info.srWindow.Left + 1;
    int wrong = 0;
    std::string first;
    for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
      std::vector<WORD> colours(static_cast<std::size_t>(cols), 0);
      DWORD read = 0;
      ReadConsoleOutputAttribute(out_, colours.data(), static_cast<DWORD>(cols),
                                 {info.srWindow.Left, y}, &read);
      for (int x = 0; x < cols; ++x) {
        WORD colour = colours[static_cast<std::size_t>(x)];
        if (static_cast<DWORD>(x) < read && colour == consoleColours) continue;
        if (wrong++ == 0) {
          char text[80];
          std::snprintf(text, sizeof text, "the first at row %d, column %d, in colours %#x",
                        y - info.srWindow.Top, x, colour);
          first = text;
        }
      }
    }
    if (wrong == 0) return "";
    char text[80];
    std::snprintf(text, sizeof text, "%d cells not in %#x, ", wrong, consoleColours);
    return text + first;
  }

  // The window's row with the top of the bird, or -1.
  int birdRow() const {
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    SHORT column = static_cast<SHORT>(info.srWindow.Left + 2);
    SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows));
    SMALL_RECT area{column, info.srWindow.Top, column, info.srWindow.Bottom};
    if (!ReadConsoleOutputW(out_, cells.data(), {1, rows}, {0, 0}, &area)) return -1;
    for (SHORT y = 0; y + 1 < rows; ++y) {
      if (cells[static_cast<std::size_t>(y)].Char.UnicodeChar == L'/' &&
          cells[static_cast<std::size_t>(y + 1)].Char.UnicodeChar == L'|') {
        return y;
      }
    }
    return -1;
  }

  // The row of the window that shows `text`, or -1.
  int rowShowing(const std::wstring& text) const {
    std::vector<std::wstring> rows = window();
    for (std::size_t y = 0; y < rows.size(); ++y) {
      if (rows[y].find(text) != std::wstring::npos) return static_cast<int>(y);
    }
    return -1;
  }

  // Waits until `done` holds, at most `timeoutMs`; when it never does, says what the window
  // showed.
  bool waitFor(const std::function<bool()>& done, int timeoutMs, const std::string& what) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) {
        fail(what + " (waited " + std::to_string(timeoutMs) + " ms)");
        dump();
        return false;
      }
      sleepMs(20);
    }
    std::printf("ok: %s\n", what.c_str());
    std::fflush(stdout);
    return true;
  }

  bool waitToSee(const std::wstring& text, int timeoutMs, const std::string& what) {
    return waitFor([&] { return rowShowing(text) >= 0; }, timeoutMs, what);
  }

  // Waits until every cell of the window shows the console's colours: a frame is written row
  // by row, and the game's colours never change, so that once they all do, they stay.
  bool waitForColours(const std::string& screen) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(stepTimeoutMs);
    std::string fault;
    while (!(fault = colourFault()).empty()) {
      if (std::chrono::steady_clock::now() > end) {
        fail(screen + " in the console's colours: " + fault);
        return false;
      }
      sleepMs(20);
    }
    std::printf("ok: %s in the console's colours, every cell of the window\n", screen.c_str());
    std::fflush(stdout);
    return true;
  }

  void dump() const {
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    std::fprintf(stderr, "the window, rows %d to %d of %d, columns %d to %d of %d:\n",
                 info.srWindow.Top, info.srWindow.Bottom, info.dwSize.Y, info.srWindow.Left,
                 info.srWindow.Right, info.dwSize.X);
    for (const std::wstring& row : window()) {
      std::string narrow;
      for (wchar_t c : row) narrow += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
      std::fprintf(stderr, "|%s|\n", narrow.c_str());
    }
  }

  // A key pressed and let go, as the keyboard gives it; held down for `repeats` keystrokes, which
  // the console counts in the one key event.
  void press(WORD key, wchar_t character, DWORD modifiers = 0, WORD repeats = 1) {
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      k.bKeyDown = i == 0;
      k.wRepeatCount = i == 0 ? repeats : 1;
      k.wVirtualKeyCode = key;
      k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
      k.uChar.UnicodeChar = character;
      k.dwControlKeyState = modifiers;
    }
    DWORD written = 0;
    WriteConsoleInputW(in_, records, 2, &written);
  }

  void type(const std::wstring& text) {
    for (wchar_t c : text) press(static_cast<WORD>(VkKeyScanW(c) & 0xFF), c);
  }

  // The modes, code page and cursor a player's console may have, other than a new console's.
  void setState(const State& wanted) {
    if (!SetConsoleMode(in_, wanted.inputMode)) fail("setting the input mode");
    if (!SetConsoleMode(out_, wanted.outputMode)) fail("setting the output mode");
    if (!SetConsoleOutputCP(wanted.codePage)) fail("setting the code page");
    if (!SetConsoleCursorInfo(out_, &wanted.cursor)) fail("setting the cursor");
  }

  // Ctrl-C sent to the game's process group: the console's, or the game's own when it was
  // started in a new one.
  bool sendCtrlC() const { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, group_); }

  void resizeWindow(SHORT cols, SHORT rows) {
    CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    SMALL_RECT window{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Bottom - rows + 1),
                      static_cast<SHORT>(info.srWindow.Left + cols - 1), info.srWindow.Bottom};
    if (!SetConsoleWindowInfo(out_, TRUE, &window)) fail("resizing the window");
  }

 private:
  // "istoric" and its row's number in each of the buffer's top `buffer.Y` rows, the start of
  // the row bright and the rest red, as coloured output leaves it; a band of rows per call, a
  // call being slow under Wine.
  void writeHistory(COORD buffer) {
    constexpr SHORT band = 64;
    for (SHORT top = 0; top < buffer.Y; top += band) {
      SHORT rows = std::min<SHORT>(band, static_cast<SHORT>(buffer.Y - top));
      std::vector<CHAR_INFO> cells(static_cast<std::size_t>(buffer.X * rows));
      for (SHORT y = 0; y < rows; ++y) {
        std::wstring line = L"istoric " + std::to_wstring(top + y);
        int bright = 1 + (top + y) % 60;  // a ragged edge, as text leaves
        for (SHORT x = 0; x < buffer.X; ++x) {
          CHAR_INFO& cell = cells[static_cast<std::size_t>(y * buffer.X + x)];
          cell.Char.UnicodeChar =
              static_cast<std::size_t>(x) < line.size() ? line[static_cast<std::size_t>(x)] : L' ';
          cell.Attributes = x < bright ? brightHistory : redHistory;
        }
      }
      SMALL_RECT area{0, top, static_cast<SHORT>(buffer.X - 1), static_cast<SHORT>(top + rows - 1)};
      if (!WriteConsoleOutputW(out_, cells.data(), {buffer.X, rows}, {0, 0}, &area)) {
        fail("writing the history");
        return;
      }
    }
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE process_ = nullptr;
  DWORD group_ = 0;
};

// Checks that the game left the console as `wanted`, as it found it but for what the player
// changed, the cursor at the start of the row below `lastText`.
void checkHandedBack(const Console& console, const State& wanted, const std::wstring& lastText) {
  State after = console.state();
  check(after == wanted, "everything put back: " + describe(after) +
                             (after == wanted ? "" : "; wanted: " + describe(wanted)));
  CONSOLE_SCREEN_BUFFER_INFO info = console.bufferInfo();
  COORD cursor = info.dwCursorPosition;
  bool inWindow = cursor.Y >= info.srWindow.Top && cursor.Y <= info.srWindow.Bottom &&
                  cursor.X == info.srWindow.Left;
  check(inWindow, "the cursor exitRow in the window, at row " + std::to_string(cursor.Y) +
                      " of the buffer, column " + std::to_string(cursor.X) +
                      "; the window is rows " + std::to_string(info.srWindow.Top) + " to " +
                      std::to_string(info.srWindow.Bottom));
  std::vector<std::wstring> rows = console.window();
  int row = cursor.Y - info.srWindow.Top;
  bool inRows = row >= 1 && row < static_cast<int>(rows.size());
  check(inRows && rows[static_cast<std::size_t>(row - 1)].find(lastText) != std::wstring::npos,
        "the cursor just below the game's last text");
  check(inRows && rows[static_cast<std::size_t>(row)].find_first_not_of(L' ') == std::wstring::npos,
        "the cursor's row empty, at row " + std::to_string(row) + " of the window");
  std::printf("info: the cursor left at row %d of the %d-row window\n", row,
              static_cast<int>(rows.size()));
}

// A game left to fall, watched frame by frame from the start key to the game-over screen.
struct Fall {
  bool over = false;
  bool menuSeen = false;
  std::vector<int> rows;    // the bird's row in each frame seen
  std::string colourFault;  // the first frame looked at with a cell in other colours
};

Fall watchFall(const Console& console) {
  Fall fall;
  auto start = std::chrono::steady_clock::now();
  auto nextLook = start;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    int row = console.birdRow();
    if (row >= 0 && (fall.rows.empty() || row != fall.rows.back())) {
      fall.rows.push_back(row);
    }
    if (now >= nextLook) {
      fall.menuSeen = console.rowShowing(menuLine) >= 0;
      fall.over = console.rowShowing(gameOverLine) >= 0;
      if (fall.colourFault.empty()) fall.colourFault = console.colourFault();
      if (fall.over || fall.menuSeen || now - start > std::chrono::milliseconds(stepTimeoutMs)) {
        return fall;
      }
      nextLook = now + std::chrono::milliseconds(50);
    }
    Sleep(1);
  }
}

// The game's field as the scene draws it: inside the border, left of the divider, the bird's
// two rows in columns 2 to 7.
constexpr int fieldLeft = 1;
constexpr int fieldRight = 69;
constexpr int fieldTop = 1;
constexpr int fieldBottom = 34;
constexpr int birdLeft = 2;
constexpr int birdWidth = 6;
// The top row ends in a blank column, which the bottom row fills.
const std::wstring birdTopRow = wide(birdTop) + L" ";
const std::wstring birdBottomRow = wide(birdBottom);

// Why a picture of the field is no one frame, or empty when it is one. In a frame each pipe's
// columns hold '#' in the same rows, the rows outside its gap, so two neighbouring columns that
// both hold some '#' hold it in the same rows; and the bird is whole, its top row right above
// its bottom row. Columns the bird is in are left out of the pipes, and the bird is only judged
// where no pipe reaches it, as either may be drawn over the other.
std::string tornIn(const std::vector<std::wstring>& rows) {
  if (rows.size() <= static_cast<std::size_t>(fieldBottom)) return "";
  auto at = [&](int x, int y) {
    const std::wstring& row = rows[static_cast<std::size_t>(y)];
    return static_cast<std::size_t>(x) < row.size() ? row[static_cast<std::size_t>(x)] : L' ';
  };
  auto pipeRows = [&](int x) {
    std::string found;
    for (int y = fieldTop; y <= fieldBottom; ++y) found += at(x, y) == L'#' ? '#' : '.';
    return found;
  };
  bool birdInPipe = false;
  std::string left;
  for (int x = fieldLeft; x <= fieldRight; ++x) {
    std::string here = pipeRows(x);
    bool pipe = here.find('#') != std::string::npos;
    if (x >= birdLeft && x < birdLeft + birdWidth) {
      birdInPipe = birdInPipe || pipe;
      left.clear();
      continue;
    }
    if (pipe && !left.empty() && here != left) {
      return "a pipe split: column " + std::to_string(x - 1) + " " + left + ", column " +
             std::to_string(x) + " " + here;
    }
    left = pipe ? here : "";
  }
  if (birdInPipe) return "";
  auto piece = [&](int y, const std::wstring& shape) {
    const std::wstring& row = rows[static_cast<std::size_t>(y)];
    return row.compare(birdLeft, birdWidth, shape) == 0;
  };
  int tops = 0;
  for (int y = fieldTop; y <= fieldBottom; ++y) {
    if (piece(y, birdTopRow)) {
      ++tops;
      if (y == fieldBottom || !piece(y + 1, birdBottomRow)) {
        return "the bird's top at row " + std::to_string(y) + " without its bottom";
      }
    }
    if (piece(y, birdBottomRow)) {
      if (!piece(y - 1, birdTopRow)) {
        return "the bird's bottom at row " + std::to_string(y) + " without its top";
      }
    }
  }
  if (tops > 1) return std::to_string(tops) + " birds";
  return "";
}

bool showsGame(const Console& console) {
  return console.rowShowing(howToPlayLine) >= 0;
}

bool shows(const std::vector<std::wstring>& rows, const std::wstring& text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::wstring& row) { return row.find(text) != std::wstring::npos; });
}

// Reads of the window during games, each in one call, and the torn ones among them.
struct Reads {
  int taken = 0;
  int torn = 0;
  int pipes = 0;      // torn reads with a pipe split
  std::string first;  // what the first torn read showed
};

// Reads the window as often as it can while a game plays, until the game-over screen; with
// `jumps`, space is pressed every 300 ms, so that the bird rises as well as falls.
void readGame(Console& console, bool jumps, Reads& reads) {
  auto start = std::chrono::steady_clock::now();
  auto nextJump = start;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now - start > std::chrono::milliseconds(stepTimeoutMs)) return;
    if (jumps && now >= nextJump) {
      console.press(VK_SPACE, L' ');
      nextJump = now + std::chrono::milliseconds(300);
    }
    std::vector<std::wstring> rows = console.snapshot();
    if (shows(rows, gameOverLine) || shows(rows, menuLine)) return;
    if (!shows(rows, howToPlayLine) || shows(rows, startLine)) continue;
    ++reads.taken;
    std::string torn = tornIn(rows);
    if (torn.empty()) continue;
    if (torn.starts_with("a pipe")) ++reads.pipes;
    if (reads.torn++ == 0) reads.first = torn;
  }
}

// A frame reaches the console whole: no read of the window during play shows part of one frame
// beside part of another. A game left to fall and one kept jumping, read all the while.
void wholeFrames() {
  std::printf("-- every read of the window during play shows one frame\n");
  Console console({131, 36}, 131, 36);
  if (!console.start()) return;
  if (!console.waitToSee(menuLine, startTimeoutMs, "the menu")) return;
  Reads reads;
  for (bool jumps : {false, true, false, true}) {
    console.type(L"1");
    if (!console.waitToSee(startLine, stepTimeoutMs, "the start prompt")) return;
    console.type(L"x");
    readGame(console, jumps, reads);
    if (!console.waitToSee(gameOverLine, stepTimeoutMs, "the game over")) return;
    Sleep(600);  // the game-over screen takes no key in its first half second
    console.type(L"x");
    if (!console.waitToSee(menuLine, stepTimeoutMs, "back to the menu")) return;
  }
  std::printf(
      "info: %d reads of the window during play, %d of them torn: %d with a pipe split, %d "
      "with the bird half drawn\n",
      reads.taken, reads.torn, reads.pipes, reads.torn - reads.pipes);
  check(reads.taken > 0 && reads.torn == 0,
        std::to_string(reads.torn) + " of " + std::to_string(reads.taken) +
            " reads of the window during play show parts of two frames" +
            (reads.first.empty() ? "" : ", the first " + reads.first));
  console.type(L"3");
  console.exitStatus(stepTimeoutMs);
}

// A tall buffer scrolled to its bottom, a window smaller than the game needs: the game makes
// it large enough, draws in it, plays, notices resizes and hands everything back.
void playInATallBuffer() {
  std::printf("-- a 120x30 window over a 120x9001 buffer, scrolled to the bottom\n");
  Console console({120, historyRows}, 120, 30);
  State before = console.state();
  if (!console.start()) return;
  if (!console.waitFor([&] { return console.rowShowing(menuLine) == 13; }, startTimeoutMs,
                       "the menu in the window's row 13")) {
    return;
  }
  State playing = console.state();
  check(playing.cols == 131 && playing.rows == 36 && playing.buffer.X >= 131,
        "the window made 131x36: " + describe(playing));
  check((playing.inputMode & ENABLE_WINDOW_INPUT) && (playing.inputMode & ENABLE_EXTENDED_FLAGS) &&
            !(playing.inputMode & ENABLE_QUICK_EDIT_MODE),
        "window input on and quick edit off while the game runs");
  check(playing.codePage == CP_UTF8, "the code page UTF-8 while the game runs");
  check(!playing.cursor.bVisible, "the cursor hidden while the game runs");
  console.waitForColours("the menu");

  // A game: an arrow key and a dead key between the start and the fall are no Escape.
  console.type(L"1");
  if (!console.waitToSee(startLine, stepTimeoutMs, "the start prompt")) return;
  console.waitForColours("the game's first frame");
  console.type(L"x");
  console.press(VK_UP, 0, ENHANCED_KEY);
  console.press(VK_OEM_6, 0);  // a dead key: no character, and the scan code of ']', 0x1B
  console.press(VK_SHIFT, 0, SHIFT_PRESSED);
  Fall fall = watchFall(console);
  if (fall.menuSeen || !fall.over) {
    fail(fall.menuSeen ? "a key typed during the game took it back to the menu"
                       : "the bird falls out: game over");
    console.dump();
    return;
  }
  check(true, "the bird falls out: game over, and no key took the game to the menu");
  bool falling = !fall.rows.empty();
  for (std::size_t i = 1; i < fall.rows.size(); ++i) {
    falling = falling && fall.rows[i] > fall.rows[i - 1];
  }
  check(falling, "the bird only falls: no key acted as space");
  std::printf("info: %zu of the 28 frames seen, the bird from row %d to %d\n", fall.rows.size(),
              falling ? fall.rows.front() : -1, falling ? fall.rows.back() : -1);
  check(fall.colourFault.empty(),
        "the frames of the fall in the console's colours, every cell of the window" +
            (fall.colourFault.empty() ? "" : ": " + fall.colourFault));
  console.waitForColours("the game-over screen");
  Sleep(600);  // the game-over screen takes no key in its first half second
  console.type(L"x");
  if (!console.waitToSee(menuLine, stepTimeoutMs, "any key: back to the menu")) return;

  console.type(L"2");
  if (!console.waitToSee(instructionsLine, stepTimeoutMs, "the instructions")) return;
  console.waitForColours("the instructions");
  console.type(L"x");
  if (!console.waitToSee(menuLine, stepTimeoutMs, "any key: back to the menu again")) return;

  // Escape, taken in the first tick.
  console.type(L"1");
  if (!console.waitToSee(startLine, stepTimeoutMs, "the start prompt again")) return;
  console.type(L"x\x1b");
  if (!console.waitToSee(menuLine, stepTimeoutMs, "Escape: back to the menu")) return;

  // The window alone made smaller and larger again: no input event, no key typed.
  console.resizeWindow(120, 30);
  if (!console.waitFor([&] { return console.rowShowing(tooSmallLine) == 0; }, stepTimeoutMs,
                       "the window made 120x30: the game says it is too small")) {
    return;
  }
  console.waitForColours("the message");
  console.resizeWindow(131, 36);
  if (!console.waitFor([&] { return console.rowShowing(menuLine) == 13; }, stepTimeoutMs,
                       "the window made 131x36 again: the menu back without a key")) {
    return;
  }
  console.waitForColours("the menu in the window made larger");
  check(!console.state().cursor.bVisible, "the cursor still hidden");

  console.type(L"3");
  long status = console.exitStatus(stepTimeoutMs);
  check(status == 0, "'3' ends the game with status 0, got " + std::to_string(status));
  if (status >= 0) checkHandedBack(console, before, menuLine + L" 3");
}

// Ctrl-C typed during a game, or sent to the console's processes in the menu: the game puts
// everything back and ends with 130, as a POSIX shell reports an interrupt. (Wine sends no
// Ctrl-Break.) The window at the buffer's bottom, or at its top as in a new console, blank
// below it: there the game's border on the last row of the window it made puts the exit row
// just below that window, where the buffer goes on. The game started with Ctrl-C ignored, as a
// parent or a new process group may leave it, takes Ctrl-C all the same. (Wine starts the child
// of a parent that ignores Ctrl-C in a process group of its own, which a Ctrl-C sent to the
// console's group does not reach: that one is typed.)
void interrupt(bool asKey, bool windowAtTheTop = false,
               Console::Start how = Console::Start::plain) {
  std::printf("-- %s, the window at the %s of the buffer%s\n",
              asKey ? "Ctrl-C typed during a game" : "Ctrl-C sent in the menu",
              windowAtTheTop ? "top" : "bottom",
              how == Console::Start::ctrlCIgnored      ? ", the game started with Ctrl-C ignored"
              : how == Console::Start::newProcessGroup ? ", the game started in a new process group"
                                                       : "");
  Console console({120, historyRows}, 120, 30, windowAtTheTop ? 0 : -1);
  State before = console.state();
  if (!console.start(how)) return;
  if (!console.waitToSee(menuLine, startTimeoutMs, "the menu")) return;
  std::wstring lastText = menuLine;
  if (asKey) {
    console.type(L"1");
    if (!console.waitToSee(startLine, stepTimeoutMs, "the start prompt")) return;
    console.type(L"x");
    if (!console.waitFor([&] { return showsGame(console) && console.rowShowing(startLine) < 0; },
                         stepTimeoutMs, "the game under way")) {
      return;
    }
    // The cursor, hidden, stays in the window the game made, its border's top row at the top:
    // a key would scroll the window to it.
    CONSOLE_SCREEN_BUFFER_INFO info = console.bufferInfo();
    SHORT cursor = info.dwCursorPosition.Y;
    check(console.rowShowing(L"\u2592\u2592\u2592") == 0 && cursor >= info.srWindow.Top &&
              cursor <= info.srWindow.Bottom,
          "the game's window kept, the cursor in it at row " + std::to_string(cursor) +
              "; the window is rows " + std::to_string(info.srWindow.Top) + " to " +
              std::to_string(info.srWindow.Bottom));
    console.press('C', 0x03, LEFT_CTRL_PRESSED);
    lastText = L"\u2592\u2592\u2592";  // the border's bottom row
  } else {
    check(console.sendCtrlC(), "Ctrl-C sent");
  }
  long status = console.exitStatus(stepTimeoutMs);
  check(status == 130, "the game ends with status 130, got " + std::to_string(status));
  if (status >= 0) checkHandedBack(console, before, lastText);
}

// A key held down comes as one key event counting its keystrokes: '2' counted twice opens the
// instructions and, as any key there, closes them again, so that the '3' after it ends the
// game.
void heldKey() {
  std::printf("-- a key held down: one key event for two keystrokes\n");
  Console console({131, 36}, 131, 36);
  if (!console.start()) return;
  if (!console.waitToSee(menuLine, startTimeoutMs, "the menu")) return;
  console.press('2', L'2', 0, 2);
  console.type(L"3");
  long status = console.exitStatus(stepTimeoutMs);
  check(status == 0,
        "'2' counted twice and '3': the instructions, the menu and the end, status 0, "
        "got " +
            std::to_string(status));
  if (status < 0) console.dump();
}

// A player's console in modes of its own: the input mode without the flag that makes the
// console take quick edit and insert mode (Wine keeps the mode as given; Windows reports them
// without it once a program gave it a mode without it), no wrap at the line's end, code page
// 850, a full-height cursor. Quick edit and insert mode go back with the flag; where the
// console hid them, the player's settings for a new console do (set here in the registry);
// every other mode goes back as found.
void playersModes() {
  constexpr DWORD typing = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  const struct {
    const char* what;
    DWORD inputMode;
    DWORD inputModeBack;
  } cases[] = {
      {"quick edit and insert mode reported without the flag",
       typing | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE,
       typing | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS},
      {"quick edit and insert mode hidden; the player's settings quick edit on, insert off",
       typing | ENABLE_WINDOW_INPUT,
       typing | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE |
           ENABLE_AUTO_POSITION},
  };
  HKEY settings = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Console", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &settings, nullptr) != ERROR_SUCCESS) {
    fail("the console's settings in the registry");
    return;
  }
  DWORD on = 1, off = 0;
  RegSetValueExW(settings, L"QuickEdit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on),
                 sizeof on);
  RegSetValueExW(settings, L"InsertMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off),
                 sizeof off);
  for (const auto& c : cases) {
    std::printf("-- a console in modes of its own: %s\n", c.what);
    Console console({120, historyRows}, 120, 30);
    State before = console.state();
    before.inputMode = c.inputMode;
    before.outputMode = ENABLE_PROCESSED_OUTPUT;
    before.codePage = 850;
    before.cursor = {100, TRUE};
    console.setState(before);
    before = console.state();
    check(before.inputMode == c.inputMode, "the input mode as set: " + describe(before));
    if (!console.start()) break;
    if (!console.waitToSee(menuLine, startTimeoutMs, "the menu")) break;
    console.type(L"3");
    long status = console.exitStatus(stepTimeoutMs);
    check(status == 0, "'3' ends the game with status 0, got " + std::to_string(status));
    State wanted = before;
    wanted.inputMode = c.inputModeBack;
    if (status >= 0) checkHandedBack(console, wanted, menuLine + L" 3");
  }
  RegDeleteValueW(settings, L"QuickEdit");
  RegDeleteValueW(settings, L"InsertMode");
  RegCloseKey(settings);
}

// A window too small for the game in one dimension alone is made large enough in that one; on
// the way out it goes back as it was. The 131x14 window put back leaves the cursor, below the
// menu's last row, exactly one row below it: the window moves down that row.
void tooSmallInOneDimension() {
  const struct {
    SHORT cols, rows;
    SHORT madeCols, madeRows;
  } cases[] = {{140, 30, 140, 36}, {120, 40, 131, 40}, {131, 14, 131, 36}};
  for (const auto& c : cases) {
    std::printf("-- a %dx%d window over a %dx9001 buffer\n", c.cols, c.rows, c.cols);
    Console console({c.cols, historyRows}, c.cols, c.rows);
    State before = console.state();
    if (!console.start()) return;
    if (!console.waitToSee(menuLine, startTimeoutMs, "the menu")) return;
    State playing = console.state();
    check(playing.cols == c.madeCols && playing.rows == c.madeRows,
          "the window made " + std::to_string(c.madeCols) + "x" + std::to_string(c.madeRows) +
              ": " + describe(playing));
    console.type(L"3");
    long status = console.exitStatus(stepTimeoutMs);
    check(status == 0, "'3' ends the game with status 0, got " + std::to_string(status));
    if (status >= 0) checkHandedBack(console, before, menuLine + L" 3");
  }
}

// The player resizes the window while the game runs, then types Ctrl-C: the buffer the game
// made wider goes back to 120 columns and stays 9001 rows high, and the window keeps what the
// player made of it, as far as it fits in that buffer.
void resizedThenInterrupted() {
  const struct {
    SHORT cols, rows;  // the window the player makes
    SHORT keptCols;    // its width on the way out
  } cases[] = {
      {131, 40, 120},  // only the height changed: the width the game made goes back
      {125, 40, 120},  // too small for the game, and too wide for the buffer put back
      {110, 32, 110},  // too small for the game, and kept whole
  };
  for (const auto& c : cases) {
    std::printf("-- the window made %dx%d in the menu, then Ctrl-C\n", c.cols, c.rows);
    Console console({120, historyRows}, 120, 30);
    State expected = console.state();
    if (!console.start()) return;
    if (!console.waitToSee(menuLine, startTimeoutMs, "the menu")) return;
    console.resizeWindow(c.cols, c.rows);
    std::wstring lastText = menuLine;
    bool seen = false;
    if (c.cols >= 131) {
      seen = console.waitFor([&] { return console.rowShowing(menuLine) == 13; }, stepTimeoutMs,
                             "the menu drawn again in the window's row 13");
    } else {
      lastText = L"acum " + std::to_wstring(c.cols) + L"x" + std::to_wstring(c.rows) + L".";
      seen = console.waitFor([&] { return console.rowShowing(lastText) == 0; }, stepTimeoutMs,
                             "the game says the window is too small");
    }
    if (!seen) return;
    console.waitForColours("the window resized");
    console.press('C', 0x03, LEFT_CTRL_PRESSED);
    long status = console.exitStatus(stepTimeoutMs);
    check(status == 130, "the game ends with status 130, got " + std::to_string(status));
    expected.cols = c.keptCols;
    expected.rows = c.rows;
    if (status >= 0) checkHandedBack(console, expected, lastText);
  }
}

// A console no larger than its window, 80x25, with no row of history: the game makes it
// 131x36 and, on the way out, 80x25 again, which cuts the frame's lower rows off. However the
// game is left, the cursor comes to rest on an empty row below what is left of it, for the
// shell's prompt.
void leftFromASmallConsole() {
  enum class Road { three, ctrlCTyped, ctrlCSent };
  const struct {
    const char* what;
    Road road;
    long status;
  } cases[] = {
      {"'3' in the menu", Road::three, 0},
      {"Ctrl-C typed during a game", Road::ctrlCTyped, 130},
      {"Ctrl-C sent during a game", Road::ctrlCSent, 130},
  };
  for (const auto& c : cases) {
    std::printf("-- an 80x25 console, buffer and window alike: %s\n", c.what);
    Console console({80, 25}, 80, 25);
    State before = console.state();
    if (!console.start()) return;
    if (!console.waitToSee(menuLine, startTimeoutMs, "the menu")) return;
    std::wstring lastText = menuLine + L" 3";
    if (c.road == Road::three) {
      console.type(L"3");
    } else {
      console.type(L"1");
      if (!console.waitToSee(startLine, stepTimeoutMs, "the start prompt")) return;
      console.type(L"x");
      if (!console.waitFor([&] { return showsGame(console) && console.rowShowing(startLine) < 0; },
                           stepTimeoutMs, "the game under way")) {
        return;
      }
      if (c.road == Road::ctrlCTyped) {
        console.press('C', 0x03, LEFT_CTRL_PRESSED);
      } else {
        check(console.sendCtrlC(), "Ctrl-C sent");
      }
      lastText = L"\u2592";  // the border's left edge, in every row of the field
    }
    long status = console.exitStatus(stepTimeoutMs);
    check(status == c.status, "the game ends with status " + std::to_string(c.status) + ", got " +
                                  std::to_string(status));
    if (status >= 0) checkHandedBack(console, before, lastText);
  }
}

// A path as the host gave it: a Unix path under Wine is a path on drive Z.
std::wstring windowsPath(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  if (wide.starts_with(L"/")) {
    wide = L"Z:" + wide;
    for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
  }
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: windows_driver GAME.exe\n");
    return 2;
  }
  gamePath = windowsPath(argv[1]);
  timeBeginPeriod(1);
  wholeFrames();
  playInATallBuffer();
  interrupt(true);
  interrupt(true, true);
  interrupt(false);
  interrupt(true, false, Console::Start::ctrlCIgnored);
  interrupt(true, false, Console::Start::newProcessGroup);
  interrupt(false, false, Console::Start::newProcessGroup);
  heldKey();
  playersModes();
  tooSmallInOneDimension();
  resizedThenInterrupted();
  leftFromASmallConsole();
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// The browser's part of the console: the page's web terminal (web/page.js) is the terminal; the
// game runs in a worker of its own (web/worker.js), which passes everything to and from the page.
// Frames go to it as the same bytes a terminal gets; what it sends, keys and the answers to our
// queries, waits in the worker's queue until the game takes it. Each wait hands control back to
// the worker (Asyncify) and ends when the terminal sends something or its time is up.
#include <emscripten.h>

#include <string>

#include "console/console.h"
#include "console/device.h"
#include "console/undo_list.h"

namespace console {

namespace {

// clang-format off
EM_JS(void, pageSend, (const char* bytes, int size), {
  Module.terminal.send(HEAPU8.slice(bytes, bytes + size));
});

// Resolves when the terminal has sent something, or after `ms` milliseconds; never by time
// when `ms` is negative.
EM_ASYNC_JS(void, pageAwaitInput, (double ms), {
  await Module.terminal.awaitInput(ms);
});

// Moves at most `size` waiting bytes into `buffer`; how many.
EM_JS(int, pageTakeInput, (char* buffer, int size), {
  const bytes = Module.terminal.takeInput(size);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

EM_JS(int, pageColumns, (), { return Module.terminal.columns(); });
EM_JS(int, pageRows, (), { return Module.terminal.rows(); });

// What a screen reader hears of the screen now, and whether it is a screen that moves, heard by
// what the game gave in place of its text.
EM_JS(void, pageSpeak, (const char* text, bool moving), {
  Module.terminal.speak(UTF8ToString(text), moving);
});

// The game's start-up is over: from now on its timed waits may be held for a pause.
EM_JS(void, pageStartedUp, (), { Module.terminal.startedUp(); });
// The page learns that the game has ended, with its status.
EM_JS(void, pageEnded, (int status), { Module.terminal.ended(status); });
// clang-format on

UndoList changes;
std::string exitCursor;

void sendAll(const std::string& bytes) {
  if (!bytes.empty()) pageSend(bytes.data(), static_cast<int>(bytes.size()));
}

void restoreTerminal() {
  if (changes.anyMade()) sendAll(exitCursor);
  changes.undoChanges([](const char* bytes) { sendAll(bytes); });
}

// All the terminal has sent: the worker hands it over a part of one chunk at a time.
std::string takeInput() {
  std::string bytes;
  char chunk[256];
  for (int n; (n = pageTakeInput(chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  return bytes;
}

class WebSystem : public System {
 public:
  // The page keeps its terminal at one size and scales it to the window instead.
  Size size() override { return {pageColumns(), pageRows()}; }

  WaitResult wait(Millis until) override {
    WaitResult result;
    result.bytes = takeInput();
    if (!result.bytes.empty()) return result;
    if (until == never) {
      pageAwaitInput(-1);
    } else if (Millis left = until - now(); left > 0) {
      pageAwaitInput(left);
    }
    result.bytes = takeInput();
    return result;
  }

  void send(const std::string& bytes) override { sendAll(bytes); }

  void setExitRow(int row, int rows) override { exitCursor = exitRowBytes(row, rows); }

  // The page's terminal has no signal keys: Ctrl-C is a key like any other.
  void signalKey(int) override {}

  // The page may now pause the game: its start-up questions are answered.
  void startedUp() override { pageStartedUp(); }

  // Told only when it changes, as a screen reader says it again.
  void speak(const Screen& frame) override {
    std::string text = frame.spokenText();
    if (text == spoken_ && frame.spokenInstead() == moving_) return;
    spoken_ = text;
    moving_ = frame.spokenInstead();
    pageSpeak(spoken_.c_str(), moving_);
  }

  [[noreturn]] void leave(int status) override {
    restoreTerminal();
    pageEnded(status);
    emscripten_force_exit(status);
    __builtin_unreachable();
  }

 private:
  std::string spoken_;
  bool moving_ = false;
};

}  // namespace

OpenedSystem openSystem() {
  static WebSystem system;
  // The web terminal takes UTF-8, and a line feed moves straight down in it.
  static SequenceDisplay display(system, system.size(), {.utf8 = true, .lineFeedMovesDown = true});
  return {.system = &system,
          .display = &display,
          .startUp = {.changes = &changes, .sequences = &display}};
}

// A browser has no suspend key.
bool canSuspend() {
  return false;
}

}  // namespace console

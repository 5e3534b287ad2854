#include "console/posix_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "console/encoder.h"
#include "console/sequences.h"
#include "console/terminal.h"

namespace console {

namespace {

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;
// Status when the terminal goes away under the program.
constexpr int lostTerminalStatus = 1;

// Writes all of it, waiting out a full terminal. Safe in a signal handler.
void writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(outputFd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{outputFd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;  // the terminal is gone; nothing more can be shown
    }
  }
}

// Each change made to the terminal, with what undoes it. Filled before any signal handler is
// installed and only shortened afterwards, so a handler may walk it.
struct Undo {
  const char* bytes;  // sent to undo; nullptr: put the saved input modes back
  std::size_t size;
};
constexpr int undoCapacity = 8;
Undo undoList[undoCapacity];
volatile sig_atomic_t undoCount = 0;
termios savedModes;

void recordUndo(const char* bytes) {
  undoList[undoCount] = {bytes, bytes ? std::strlen(bytes) : 0};
  undoCount = undoCount + 1;
}

// Undoes every change, last first. Safe in a signal handler, and harmless when repeated.
void restoreTerminal() {
  while (undoCount > 0) {
    undoCount = undoCount - 1;
    const Undo& undo = undoList[undoCount];
    if (undo.bytes) {
      writeAll(undo.bytes, undo.size);
    } else {
      ::tcsetattr(inputFd, TCSADRAIN, &savedModes);
    }
  }
}

void restoreAtExit() {
  restoreTerminal();
}

// Keys one at a time, no echo, no Enter; signal keys still work. Output goes out untouched,
// so a line feed moves straight down.
bool enterGameModes() {
  if (::tcgetattr(inputFd, &savedModes) != 0) return false;
  termios modes = savedModes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (::tcsetattr(inputFd, TCSADRAIN, &modes) != 0) return false;
  recordUndo(nullptr);
  return true;
}

void sendSetup(const char* bytes, const char* undo) {
  writeAll(bytes, std::strlen(bytes));
  recordUndo(undo);
}

void leaveOnSignal(int signal) {
  restoreTerminal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = leaveOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

void terminalSize(int& cols, int& rows) {
  winsize size{};
  if (::ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    cols = size.ws_col;
    rows = size.ws_row;
  } else {
    cols = minCols;
    rows = minRows;
  }
}

class PosixTerminal : public Terminal {
 public:
  PosixTerminal(int cols, int rows) : encoder_(cols, rows) {}

  Millis now() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  void present(const Screen& screen) override {
    std::string frame = encoder_.frame(screen);
    writeAll(frame.data(), frame.size());
  }

  void waitInput(Millis until, KeyDecoder& keys) override {
    Millis left = until == never ? -1 : std::clamp<Millis>(until - now(), 0, INT_MAX);
    pollfd p{inputFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return;  // time is up, or a signal came
    if (p.revents & POLLIN) {
      char bytes[256];
      ssize_t n = ::read(inputFd, bytes, sizeof bytes);
      if (n > 0) {
        keys.feed(std::string(bytes, static_cast<std::size_t>(n)), now());
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    }
    exit(console::screen(), lostTerminalStatus);
  }

  void seedRandom() override { engine_.seed(static_cast<unsigned>(std::time(nullptr))); }

  int random() override { return static_cast<int>(engine_() >> 1); }

  void exit(const Screen& screen, int status) override {
    present(screen);
    std::string park = encoder_.parkBelow(screen);
    writeAll(park.data(), park.size());
    restoreTerminal();
    std::exit(status);
  }

 private:
  Encoder encoder_;
  std::mt19937 engine_;
};

}  // namespace

bool openTerminal() {
  if (!::isatty(inputFd) || !::isatty(outputFd)) return false;
  if (!enterGameModes()) return false;
  std::atexit(restoreAtExit);
  recordUndo(seq::syncEnd);  // a frame cut short by a signal may have left it on
  sendSetup(seq::hideCursor, seq::showCursor);
  sendSetup(seq::wrapOff, seq::wrapOn);
  installSignalHandlers();

  int cols = 0;
  int rows = 0;
  terminalSize(cols, rows);
  static PosixTerminal terminal(cols, rows);
  attach(terminal, std::max(cols, minCols), std::max(rows, minRows));
  return true;
}

}  // namespace console

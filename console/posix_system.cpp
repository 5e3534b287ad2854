// SPDX-License-Identifier: MIT
// The POSIX system's part of the console: the terminal's modes, signals, suspend and resize,
// and the one wait on select(). It makes its own changes and starts the device (device.h).
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/write_all.h"
#include "console/console.h"
#include "console/device.h"
#include "console/undo_list.h"

namespace console {

namespace {

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;
// Status when the terminal goes away under the program.
constexpr int lostTerminalStatus = 1;

// Waits up to `timeoutMs`, or without end when it is `never`, until a descriptor in `reading`
// has something to read or one in `writing` takes bytes; select's result. select(), not poll():
// macOS's poll() refuses terminals. Every descriptor is below FD_SETSIZE (see openTerminal).
// Safe in a signal handler.
int awaitReady(fd_set* reading, fd_set* writing, int highest, Millis timeoutMs) {
  if (timeoutMs == never) return ::select(highest + 1, reading, writing, nullptr, nullptr);
  // Whole microseconds, rounded up so that a wait never ends early; the BSDs and macOS refuse
  // more than 10^8 seconds, and a longer wait simply comes round again.
  constexpr Millis longestMs = 1e10;
  Millis exact = std::clamp<Millis>(timeoutMs, 0, longestMs) * 1000;
  auto us = static_cast<long long>(exact);
  if (us < exact) ++us;  // by hand: ceil() would bring in the maths library's pages
  timeval timeout{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
  return ::select(highest + 1, reading, writing, nullptr, &timeout);
}

// Waits up to `timeoutMs` until `fd` takes bytes; select's result. Safe in a signal handler.
int awaitWritable(int fd, Millis timeoutMs) {
  fd_set writing;
  FD_ZERO(&writing);
  FD_SET(fd, &writing);
  return awaitReady(nullptr, &writing, fd, timeoutMs);
}

// Safe in a signal handler.
long long monotonicMs() {
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1000LL + time.tv_nsec / 1'000'000;
}

constexpr long long noDeadline = LLONG_MAX;

// Writes all of it to `fd`, waiting out a full terminal until `deadline` at the latest; gives up
// on a terminal that is gone. Safe in a signal handler.
void writeBy(int fd, long long deadline, const char* data, std::size_t size) {
  base::writeAll(data, size, [fd, deadline](const char* bytes, std::size_t count) -> ssize_t {
    for (;;) {
      ssize_t n = ::write(fd, bytes, count);
      if (n > 0) return n;
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) return -1;
      long long left = deadline - monotonicMs();
      if (left <= 0) return -1;
      // A terminal that is gone counts as taking bytes, and the write then fails.
      if (awaitWritable(fd, deadline == noDeadline ? never : static_cast<Millis>(left)) < 0 &&
          errno != EINTR) {
        return -1;
      }
    }
  });
}

void writeAll(const char* data, std::size_t size) {
  writeBy(outputFd, noDeadline, data, size);
}

void writeAll(const std::string& bytes) {
  writeAll(bytes.data(), bytes.size());
}

// Putting the terminal back writes through a description of the terminal of its own that never
// blocks, and gives up after a while: a terminal that stopped reading must not keep the program
// from ending. Standard output, when the terminal cannot be opened again.
int restoreFd = outputFd;
constexpr long long restoreBudgetMs = 1000;

// The terminal's name; where the system finds none (a container or a chroot without the
// terminal's folder), /dev/tty when the terminal is this session's own.
const char* terminalName() {
  if (const char* name = ::ttyname(outputFd)) return name;
  return ::tcgetsid(outputFd) == ::getsid(0) ? "/dev/tty" : nullptr;
}

void openRestoreFd() {
  const char* name = terminalName();
  int fd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd >= FD_SETSIZE) ::close(fd);
  if (fd >= 0 && fd < FD_SETSIZE) restoreFd = fd;
}

// ---- Terminal set-up as an undo list --------------------------------------------------------

UndoList changes;
termios foundModes;
termios gameModes;

void enterGameModes() {
  ::tcsetattr(inputFd, TCSADRAIN, &gameModes);
}

// Output is processed as it is written, so what is still queued needs no waiting for: with a
// terminal that stopped reading, that wait would never end.
void restoreFoundModes() {
  ::tcsetattr(inputFd, TCSANOW, &foundModes);
}

void makeChanges() {
  changes.makeChanges([](const char* bytes) { writeAll(bytes, std::strlen(bytes)); });
}

// Where the cursor goes before the terminal is handed back: below the last frame's text.
// Two buffers, so that a signal handler always finds a whole one.
struct ExitCursor {
  char bytes[32];
  std::size_t size;
};
ExitCursor exitCursor[2] = {};
volatile sig_atomic_t exitCursorIndex = 0;

void setExitCursor(const std::string& bytes) {
  int next = 1 - exitCursorIndex;
  exitCursor[next].size = std::min(bytes.size(), sizeof exitCursor[next].bytes);
  std::memcpy(exitCursor[next].bytes, bytes.data(), exitCursor[next].size);
  exitCursorIndex = next;
}

// Undoes every change made, last first, giving the terminal `restoreBudgetMs` at most to take
// the bytes. Safe in a signal handler, and harmless when repeated. Signals wait until it is
// done.
void restoreTerminal() {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  int saved = errno;
  long long deadline = monotonicMs() + restoreBudgetMs;
  auto send = [deadline](const char* bytes, std::size_t size) {
    writeBy(restoreFd, deadline, bytes, size);
  };
  if (changes.anyMade()) send(exitCursor[exitCursorIndex].bytes, exitCursor[exitCursorIndex].size);
  changes.undoChanges([&send](const char* bytes) { send(bytes, std::strlen(bytes)); });
  errno = saved;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Keys one at a time, no echo, no Enter; signal keys still work. Output goes out untouched,
// so a line feed moves straight down.
bool readModes() {
  if (::tcgetattr(inputFd, &foundModes) != 0) return false;
  gameModes = foundModes;
  gameModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  gameModes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  gameModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  gameModes.c_cc[VMIN] = 1;
  gameModes.c_cc[VTIME] = 0;
  return true;
}

// The interrupt, quit and suspend characters, where set.
std::string signalCharacters() {
  std::string codes;
  for (int index : {VINTR, VQUIT, VSUSP}) {
    cc_t c = foundModes.c_cc[index];
    if (c != _POSIX_VDISABLE) codes.push_back(static_cast<char>(c));
  }
  return codes;
}

int signalFor(int code) {
  if (code == foundModes.c_cc[VINTR]) return SIGINT;
  if (code == foundModes.c_cc[VQUIT]) return SIGQUIT;
  return SIGTSTP;
}

// ---- Signals --------------------------------------------------------------------------------

// Handlers only set these and wake the wait loop through the pipe.
volatile sig_atomic_t suspendAsked = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t resized = 0;
int wakePipe[2] = {-1, -1};

void wake() {
  int saved = errno;
  char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // no handler runs inside another
  ::sigaction(signal, &action, nullptr);
}

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ending signals and crashes: put the terminal back, then die of the same signal.
void leaveOnSignal(int signal) {
  restoreTerminal();
  install(signal, SIG_DFL);
  unblock(signal);
  ::raise(signal);
}

void onSuspend(int) {
  suspendAsked = 1;
  wake();
}

void onContinue(int) {
  resumed = 1;
  wake();
}

void onResize(int) {
  resized = 1;
  wake();
}

// Hands the terminal back and stops as the suspend key asks, until continued. The system drops
// the stop where no job control shell could ever continue the program (an orphaned process
// group); then it just goes on.
void suspend() {
  restoreTerminal();
  install(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  ::raise(SIGTSTP);
  install(SIGTSTP, onSuspend);
}

// False when there is none, or when it falls beyond what select() can wait on: a program
// started with a thousand descriptors open.
bool openWakePipe() {
  if (::pipe(wakePipe) != 0) return false;
  if (wakePipe[0] >= FD_SETSIZE) {
    for (int fd : wakePipe) ::close(fd);
    return false;
  }
  for (int fd : wakePipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

// The signals whose default action ends the program. Faults apart: ignoring one does not keep
// the system from ending the program when it happens, so they are always caught.
constexpr int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
constexpr int endingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
    SIGUSR1,   SIGUSR2, SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// A signal ignored from the start, as `nohup` or a shell's background job leaves some, cannot
// end the program, and stays ignored.
void installUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  install(signal, handler);
}

void installSignalHandlers() {
  for (int signal : faults) install(signal, leaveOnSignal);
  for (int signal : endingSignals) installUnlessIgnored(signal, leaveOnSignal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    installUnlessIgnored(signal, leaveOnSignal);
  }
#endif
  install(SIGTSTP, onSuspend);
  install(SIGCONT, onContinue);
  install(SIGWINCH, onResize);
}

// ---- The terminal ---------------------------------------------------------------------------

bool utf8Locale() {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string restore = previous ? previous : "C";
  std::setlocale(LC_CTYPE, "");
  std::string codeset = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, restore.c_str());
  for (char& c : codeset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return codeset == "UTF-8" || codeset == "UTF8";
}

Size terminalSize() {
  winsize size{};
  if (::ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    return {size.ws_col, size.ws_row};
  }
  return {minCols, minRows};
}

void drainWakePipe() {
  char bytes[64];
  while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

class PosixSystem : public System {
 public:
  Size size() override { return terminalSize(); }

  // Waits for input or a signal until `until`.
  WaitResult wait(Millis until) override {
    WaitResult result;
    fd_set reading;
    FD_ZERO(&reading);
    FD_SET(inputFd, &reading);
    FD_SET(wakePipe[0], &reading);
    Millis timeout = until == never ? never : until - now();
    int ready = awaitReady(&reading, nullptr, std::max(inputFd, wakePipe[0]), timeout);
    if (ready < 0 && errno != EINTR) leave(lostTerminalStatus);
    if (ready > 0) {
      if (FD_ISSET(wakePipe[0], &reading)) drainWakePipe();
      // A terminal that is gone counts as readable, and the read then ends the game.
      if (FD_ISSET(inputFd, &reading)) result.bytes = read();
    }
    noteSignals(result);
    return result;
  }

  void send(const std::string& bytes) override { writeAll(bytes); }

  void setExitRow(int row, int rows) override { setExitCursor(exitRowBytes(row, rows)); }

  void signalKey(int code) override { ::raise(signalFor(code)); }

  void leave(int status) override {
    restoreTerminal();
    std::exit(status);
  }

 private:
  std::string read() {
    char bytes[256];
    ssize_t n = ::read(inputFd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {};
    if (n <= 0) leave(lostTerminalStatus);
    return std::string(bytes, static_cast<std::size_t>(n));
  }

  // What the handlers noted meanwhile. A suspend asked for happens here, out of the handler.
  static void noteSignals(WaitResult& result) {
    if (suspendAsked) {
      suspendAsked = 0;
      suspend();
      resumed = 1;  // stopped and continued, or not stopped at all: the terminal is ours again
    }
    if (resumed) {
      resumed = 0;
      // Stopped by a signal we could not catch, the terminal may have been changed meanwhile.
      restoreTerminal();
      makeChanges();
      result.resumed = true;
    }
    if (resized) {
      resized = 0;
      result.resized = true;
    }
  }
};

}  // namespace

OpenedSystem openSystem() {
  const char* notATerminal = "este nevoie de un terminal";
  if (!::isatty(inputFd) || !::isatty(outputFd)) return {.refusal = notATerminal};
  const char* type = std::getenv("TERM");
  if (type && std::strcmp(type, "dumb") == 0) {
    return {.refusal = "terminalul nu poate muta cursorul (TERM=dumb)"};
  }
  if (!readModes()) return {.refusal = notATerminal};
  if (!openWakePipe()) return {.refusal = "prea multe fisiere deschise"};
  openRestoreFd();
  // Handlers first: a signal must never find the terminal changed and nothing to put it back.
  installSignalHandlers();
  std::atexit(restoreTerminal);
  changes.add({.make = enterGameModes, .undo = restoreFoundModes});
  makeChanges();

  static PosixSystem system;
  // Output post-processing is off, so a line feed moves straight down.
  static SequenceDisplay display(system, system.size(), {.utf8 = utf8Locale()});
  return {
      .system = &system,
      .display = &display,
      .startUp = {.changes = &changes, .sequences = &display, .signalKeys = signalCharacters()}};
}

// The terminal's suspend key stops the game and the shell's job control resumes it.
bool canSuspend() {
  return true;
}

}  // namespace console

// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/console.h"
#include "console/device.h"
#include "console/sequences.h"

namespace console {

namespace {

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;
// Status when the terminal goes away under the program.
constexpr int lostTerminalStatus = 1;
// How long the first menu waits for the replies to the start-up queries, and how long a reply
// split by a slow link may take to come whole.
constexpr Millis queryTimeout = 200;
constexpr Millis replyWindow = 1000;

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

void writeAll(const std::string& bytes) {
  writeAll(bytes.data(), bytes.size());
}

// Putting the terminal back writes through a description of the terminal of its own that never
// blocks, and gives up after a while: a terminal that stopped reading must not keep the program
// from ending. Standard output, when the terminal cannot be opened again.
int restoreFd = outputFd;
constexpr long long restoreBudgetMs = 1000;

void openRestoreFd() {
  const char* name = ::ttyname(outputFd);
  int fd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd >= 0) restoreFd = fd;
}

// Safe in a signal handler.
long long monotonicMs() {
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1000LL + time.tv_nsec / 1'000'000;
}

// Writes what the terminal takes by `deadline`. Safe in a signal handler.
void writeBy(long long deadline, const char* data, std::size_t size) {
  while (size > 0) {
    long long left = deadline - monotonicMs();
    if (left <= 0) return;
    pollfd p{restoreFd, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // the terminal is gone
    ssize_t n = ::write(restoreFd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      return;
    }
  }
}

// ---- Terminal set-up as an undo list --------------------------------------------------------

// One change to the terminal and what undoes it. `apply` and `undo` are sent as they are;
// `modes` marks the change of input and output modes instead.
struct Step {
  const char* apply;
  const char* undo;
  bool modes;
};

constexpr int stepCapacity = 8;
// A step is written in full before it is counted in `applied`, and counted before it is
// applied, so a signal handler may walk the list at any time: a step it finds counted is undone
// even if the handler cut its apply short, and every undo is harmless on a terminal the apply
// never reached.
Step steps[stepCapacity];
int stepCount = 0;
volatile sig_atomic_t applied = 0;
termios savedModes;
termios gameModes;

void addStep(const char* apply, const char* undo, bool modes = false) {
  steps[stepCount++] = {apply, undo, modes};
}

// Applies the steps not applied yet, in order.
void applySteps() {
  while (applied < stepCount) {
    const Step& step = steps[applied];
    applied = applied + 1;
    if (step.modes) ::tcsetattr(inputFd, TCSADRAIN, &gameModes);
    if (step.apply) writeAll(step.apply, std::strlen(step.apply));
  }
}

// Where the cursor goes before the terminal is handed back: below the last frame's text.
// Two buffers, so that a signal handler always finds a whole one.
struct Parking {
  char bytes[32];
  std::size_t size;
};
Parking parking[2] = {};
volatile sig_atomic_t parkingIndex = 0;

void setParking(const std::string& bytes) {
  int next = 1 - parkingIndex;
  parking[next].size = std::min(bytes.size(), sizeof parking[next].bytes);
  std::memcpy(parking[next].bytes, bytes.data(), parking[next].size);
  parkingIndex = next;
}

// Undoes every applied step, last first, giving the terminal `restoreBudgetMs` at most to take
// the bytes. Safe in a signal handler, and harmless when repeated: a step stays counted until it
// is undone. Signals wait until it is done.
void restoreTerminal() {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  int saved = errno;
  long long deadline = monotonicMs() + restoreBudgetMs;
  if (applied > 0) writeBy(deadline, parking[parkingIndex].bytes, parking[parkingIndex].size);
  while (applied > 0) {
    const Step& step = steps[applied - 1];
    // Output is processed as it is written, so what is still queued needs no waiting for:
    // with a terminal that stopped reading, that wait would never end.
    if (step.modes) ::tcsetattr(inputFd, TCSANOW, &savedModes);
    if (step.undo) writeBy(deadline, step.undo, std::strlen(step.undo));
    applied = applied - 1;
  }
  errno = saved;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Keys one at a time, no echo, no Enter; signal keys still work. Output goes out untouched,
// so a line feed moves straight down.
bool readModes() {
  if (::tcgetattr(inputFd, &savedModes) != 0) return false;
  gameModes = savedModes;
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
    cc_t c = savedModes.c_cc[index];
    if (c != _POSIX_VDISABLE) codes.push_back(static_cast<char>(c));
  }
  return codes;
}

int signalFor(int code) {
  if (code == savedModes.c_cc[VINTR]) return SIGINT;
  if (code == savedModes.c_cc[VQUIT]) return SIGQUIT;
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

bool openWakePipe() {
  if (::pipe(wakePipe) != 0) return false;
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
  std::transform(codeset.begin(), codeset.end(), codeset.begin(), ::toupper);
  return codeset == "UTF-8" || codeset == "UTF8";
}

Size terminalSize() {
  winsize size{};
  if (::ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    return {size.ws_col, size.ws_row};
  }
  return {minCols, minRows};
}

void sleepFor(Millis ms) {
  timespec time{0, static_cast<long>(ms * 1e6)};
  ::nanosleep(&time, nullptr);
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
  Happened wait(Millis until) override {
    Happened happened;
    // poll counts whole milliseconds: it waits out all but the last fraction, which a short
    // sleep takes once no input is there, so a tick is neither cut short nor stretched.
    Millis left = until - now();
    int timeout = until == never ? -1 : static_cast<int>(std::clamp<Millis>(left, 0, INT_MAX));
    pollfd fds[2] = {{inputFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready == 0 && timeout == 0 && left > 0) sleepFor(left);
    if (ready > 0 && (fds[1].revents & POLLIN)) drainWakePipe();
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      happened.bytes = read();
    } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      leave(lostTerminalStatus);
    }
    noteSignals(happened);
    return happened;
  }

  void send(const std::string& bytes) override { writeAll(bytes); }

  void park(int row, int rows) override { setParking(parkingBytes(row, rows)); }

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
  static void noteSignals(Happened& happened) {
    if (suspendAsked) {
      suspendAsked = 0;
      suspend();
      resumed = 1;  // stopped and continued, or not stopped at all: the terminal is ours again
    }
    if (resumed) {
      resumed = 0;
      // Stopped by a signal we could not catch, the terminal may have been changed meanwhile.
      restoreTerminal();
      applySteps();
      happened.resumed = true;
    }
    if (resized) {
      resized = 0;
      happened.resized = true;
    }
  }
};

// Asks whether the terminal speaks the kitty keyboard protocol; the device attributes reply,
// which every terminal sends, comes after its answer and says whether it copies rectangles.
void queryTerminal(Device& device, SequenceDisplay& display) {
  writeAll(std::string(seq::queryKeyboard) + seq::queryAttributes);
  device.decoder().awaitReplies(device.now() + replyWindow);
  device.awaitReplies(queryTimeout);
  display.copyRectangles(device.copiesRectangles());
  if (!device.keyboardProtocolReplied()) return;
  addStep(seq::keyboardDisambiguate, seq::keyboardPop);
  applySteps();
  device.decoder().takeKeyReports(true);
}

}  // namespace

const char* openTerminal() {
  const char* notATerminal = "este nevoie de un terminal";
  if (!::isatty(inputFd) || !::isatty(outputFd)) return notATerminal;
  const char* type = std::getenv("TERM");
  if (type && std::strcmp(type, "dumb") == 0) {
    return "terminalul nu poate muta cursorul (TERM=dumb)";
  }
  if (!readModes() || !openWakePipe()) return notATerminal;
  openRestoreFd();
  // Handlers first: a signal must never find the terminal changed and nothing to put it back.
  installSignalHandlers();
  std::atexit(restoreTerminal);
  addStep(nullptr, nullptr, true);
  addStep(nullptr, seq::leftovers);  // a frame cut short by a signal may have left these on
  addStep(seq::hideCursor, seq::showCursor);
  addStep(seq::wrapOff, seq::wrapOn);
  applySteps();

  static PosixSystem system;
  // Output post-processing is off, so a line feed moves straight down.
  static SequenceDisplay display(system, system.size(), utf8Locale(), true);
  static Device device(system, display);
  device.decoder().setSignalKeys(signalCharacters());
  queryTerminal(device, display);
  attach(device, device.grid().cols, device.grid().rows);
  if (device.tooSmall()) device.repaint();
  return nullptr;
}

}  // namespace console

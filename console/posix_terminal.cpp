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

#include "console/device_terminal.h"
#include "console/sequences.h"
#include "console/system_terminal.h"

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

// ---- Terminal set-up as an undo list --------------------------------------------------------

// One change to the terminal and what undoes it. `apply` and `undo` are sent as they are;
// `modes` marks the change of input and output modes instead.
struct Step {
  const char* apply;
  const char* undo;
  bool modes;
};

constexpr int stepCapacity = 8;
// A step is written in full before it is applied, and `applied` counts only applied steps, so
// a signal handler may walk the list at any time.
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
    if (step.modes) ::tcsetattr(inputFd, TCSADRAIN, &gameModes);
    if (step.apply) writeAll(step.apply, std::strlen(step.apply));
    applied = applied + 1;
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

// Undoes every applied step, last first. Safe in a signal handler, and harmless when repeated.
void restoreTerminal() {
  if (applied > 0) writeAll(parking[parkingIndex].bytes, parking[parkingIndex].size);
  while (applied > 0) {
    applied = applied - 1;
    const Step& step = steps[applied];
    if (step.modes) ::tcsetattr(inputFd, TCSADRAIN, &savedModes);
    if (step.undo) writeAll(step.undo, std::strlen(step.undo));
  }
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
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Ending signals and crashes: put the terminal back, then die of the same signal.
void leaveOnSignal(int signal) {
  restoreTerminal();
  install(signal, SIG_DFL);
  ::raise(signal);
}

// Suspend: put the terminal back and stop; taking it back waits for the continue signal.
void stopOnSignal(int) {
  int saved = errno;
  restoreTerminal();
  ::raise(SIGSTOP);
  errno = saved;
}

void onContinue(int) {
  resumed = 1;
  wake();
}

void onResize(int) {
  resized = 1;
  wake();
}

bool openWakePipe() {
  if (::pipe(wakePipe) != 0) return false;
  for (int fd : wakePipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

void installSignalHandlers() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    install(signal, leaveOnSignal);
  }
  install(SIGTSTP, stopOnSignal);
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

class PosixTerminal : public DeviceTerminal {
 public:
  using DeviceTerminal::DeviceTerminal;

  // Waits for the replies to the start-up queries, at most `queryTimeout`.
  void awaitReplies(KeyDecoder& keys) {
    Millis deadline = now() + queryTimeout;
    while (!keys.attributesReplied() && now() < deadline) waitOnce(deadline, keys);
  }

 protected:
  void send(const std::string& bytes) override { writeAll(bytes); }

  void park(const std::string& bytes) override { setParking(bytes); }

  void leave(int status) override {
    restoreTerminal();
    std::exit(status);
  }

  // Waits for input or a signal until `until`, and feeds what the terminal sent to `keys`.
  void waitOnce(Millis until, KeyDecoder& keys) override {
    // poll counts whole milliseconds: it waits out all but the last fraction, which a short
    // sleep takes once no input is there, so a tick is neither cut short nor stretched.
    Millis left = until - now();
    int timeout = until == never ? -1 : static_cast<int>(std::clamp<Millis>(left, 0, INT_MAX));
    pollfd fds[2] = {{inputFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready == 0 && timeout == 0 && left > 0) sleepFor(left);
    if (ready <= 0) return;  // time is up, or a signal came
    if (fds[1].revents & POLLIN) drainWakePipe();
    if (fds[0].revents & POLLIN) {
      read(keys);
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      exit(lastFrame(), lostTerminalStatus);
    }
  }

  // After a resume or a resize: set the terminal up again and show the whole frame.
  void afterWait() override {
    if (resumed) {
      resumed = 0;
      // Stopped by a signal we could not catch, the terminal may have been changed meanwhile.
      restoreTerminal();
      applySteps();
      repaint();
    }
    if (resized) {
      resized = 0;
      int cols = 0;
      int rows = 0;
      terminalSize(cols, rows);
      resize(cols, rows);
    }
  }

 private:
  static void sleepFor(Millis ms) {
    timespec time{0, static_cast<long>(ms * 1e6)};
    ::nanosleep(&time, nullptr);
  }

  void read(KeyDecoder& keys) {
    char bytes[256];
    ssize_t n = ::read(inputFd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) exit(lastFrame(), lostTerminalStatus);
    keys.feed(std::string(bytes, static_cast<std::size_t>(n)), now());
    // Keys the terminal reported instead of sending a signal act as the signal would.
    while (keys.hasSignalKey()) ::raise(signalFor(keys.popSignalKey()));
  }

  static void drainWakePipe() {
    char bytes[64];
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
  }
};

// Asks whether the terminal speaks the kitty keyboard protocol; the device attributes reply,
// which every terminal sends, comes after its answer and says whether it copies rectangles.
void queryKeyboardProtocol(PosixTerminal& terminal, KeyDecoder& keys) {
  writeAll(std::string(seq::queryKeyboard) + seq::queryAttributes);
  keys.awaitReplies(terminal.now() + replyWindow);
  terminal.awaitReplies(keys);
  terminal.copyRectangles(keys.rectangularEditing());
  if (!keys.keyboardProtocolReplied()) return;
  addStep(seq::keyboardDisambiguate, seq::keyboardPop);
  applySteps();
  keys.takeKeyReports(true);
}

}  // namespace

bool openTerminal() {
  if (!::isatty(inputFd) || !::isatty(outputFd)) return false;
  if (!readModes() || !openWakePipe()) return false;
  addStep(nullptr, nullptr, true);
  addStep(nullptr, seq::leftovers);  // a frame cut short by a signal may have left these on
  addStep(seq::hideCursor, seq::showCursor);
  addStep(seq::wrapOff, seq::wrapOn);
  std::atexit(restoreTerminal);
  applySteps();
  installSignalHandlers();

  int cols = 0;
  int rows = 0;
  terminalSize(cols, rows);
  // Output post-processing is off, so a line feed moves straight down.
  static PosixTerminal terminal(cols, rows, utf8Locale(), true);
  attach(terminal, PosixTerminal::gridCols(cols), PosixTerminal::gridRows(rows));
  console::keys().setSignalKeys(signalCharacters());
  queryKeyboardProtocol(terminal, console::keys());
  if (cols < minCols || rows < minRows) terminal.repaint();
  return true;
}

}  // namespace console

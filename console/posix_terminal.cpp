#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
  Millis now() override {
    using namespace std::chrono;
    return duration<Millis, std::milli>(steady_clock::now().time_since_epoch()).count();
  }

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

  // What the handlers noted meanwhile.
  static void noteSignals(Happened& happened) {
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
// which every terminal sends, comes after its answer. Where it does, turns it on.
void queryTerminal(Device& device) {
  writeAll(std::string(seq::queryKeyboard) + seq::queryAttributes);
  device.decoder().awaitReplies(device.now() + replyWindow);
  device.awaitReplies(queryTimeout);
  if (!device.keyboardProtocolReplied()) return;
  addStep(seq::keyboardDisambiguate, seq::keyboardPop);
  applySteps();
  device.decoder().takeKeyReports(true);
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

  static PosixSystem system;
  // Output post-processing is off, so a line feed moves straight down.
  static SequenceDisplay display(system, system.size(), utf8Locale(), true);
  static Device device(system, display);
  device.decoder().setSignalKeys(signalCharacters());
  queryTerminal(device);
  attach(device, device.grid().cols, device.grid().rows);
  if (device.tooSmall()) device.repaint();
  return true;
}

}  // namespace console

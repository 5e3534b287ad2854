// SPDX-License-Identifier: MIT
// The built game in a pseudo-terminal, played by the test as its terminal.
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Counts on the steady clock, so a change of the system's date cannot stretch or cut a deadline.
// Only differences between two results mean anything.
long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Size, waiting input and a full output are all set up before the fork, so the game finds them in
// place from its first instruction. `found_` is read before it too, because modesAsFound() needs
// the modes from before the game touched them.
PtyGame::PtyGame(const Start& start, const std::vector<std::string>& environment, int cols,
                 int rows, const std::vector<std::string>& command) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slave_ = ::ptsname(master_);
  resize(cols, rows);
  ::tcgetattr(master_, &found_);
  std::string stateHome =
      (std::filesystem::temp_directory_path() / "velmorintas-state-XXXXXX").string();
  // mkdtemp writes the folder's real name over the X's, so it needs a string it may change.
  if (!::mkdtemp(stateHome.data())) throw std::runtime_error("no state folder");
  stateHome_ = stateHome;
  type(start.sent);
  if (start.full) fillOutput();

  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    rlimit noCore{0, 0};  // tests that end the game by a crash signal leave no core files
    ::setrlimit(RLIMIT_CORE, &noCore);
    // setsid left the child leading a session without a terminal, which TIOCSCTTY requires; as the
    // controlling terminal, this one can then signal the game about resizes and hang-ups.
    int fd = ::open(slave_.c_str(), O_RDWR);
    ::ioctl(fd, TIOCSCTTY, 0);
    for (int target : {0, 1, 2}) ::dup2(fd, target);
    ::close(master_);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("XDG_STATE_HOME", stateHome_.c_str(), 1);
    // Set after the defaults, so the test's own values win. putenv keeps the pointer itself, and
    // the strings outlive the exec.
    for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
    std::vector<std::string> words = command;
    if (words.empty()) words = {VELMORINTAS_BINARY};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
}

PtyGame::~PtyGame() {
  // A zero means the child still runs. Once wait() has reaped it, waitpid fails instead, so no
  // signal goes to a number another process may have by now.
  if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  std::error_code error;
  std::filesystem::remove_all(stateHome_, error);
}

void PtyGame::type(const std::string& bytes) {
  [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size());
}

bool PtyGame::readSome(int ms) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char bytes[4096];
  ssize_t n = ::read(master_, bytes, sizeof bytes);
  // Linux fails the read with EIO once the game's side is closed, so callers see the end just as
  // they see a timeout.
  if (n <= 0) return false;
  output_.append(bytes, static_cast<std::size_t>(n));
  return true;
}

// `searched_` moves only on a match, so text split between two reads is still found. In "xabab",
// looking for "ab" twice matches at 1, resumes from 3 and matches there.
bool PtyGame::find(const std::string& text) {
  std::size_t found = output_.find(text, searched_);
  if (found == std::string::npos) return false;
  searched_ = found + text.size();
  return true;
}

bool PtyGame::waitFor(const std::string& text, int ms) {
  long long deadline = nowMs() + ms;
  for (;;) {
    // Looks before reading, so output already collected counts even when `ms` is 0.
    if (find(text)) return true;
    long long left = deadline - nowMs();
    if (left <= 0) return false;
    readSome(static_cast<int>(left));
  }
}

bool PtyGame::spinFor(const std::string& text, int ms) {
  long long deadline = nowMs() + ms;
  while (!find(text)) {
    if (nowMs() >= deadline) return false;
    readSome(0);
  }
  return true;
}

void PtyGame::drain(int ms) {
  long long deadline = nowMs() + ms;
  for (long long left = ms; left > 0; left = deadline - nowMs()) readSome(static_cast<int>(left));
}

void PtyGame::readWaiting() {
  while (readSome(0)) {
  }
}

int PtyGame::wait(int ms, Until until) {
  long long deadline = nowMs() + ms;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) {
      // A stop nobody asked about falls through, and the wait goes on.
      if (WIFSTOPPED(status) && until == Until::endedOrStopped) return status;
      if (!WIFSTOPPED(status)) {
        drainToEnd(deadline);
        return status;
      }
    }
    if (nowMs() >= deadline) return -1;
    // After hangUp() readSome returns at once, and without this sleep the loop would spin.
    if (master_ < 0) ::usleep(10'000);
    readSome(10);  // keep the terminal drained so the game never blocks writing
  }
}

// What the game wrote just before it ended may still be on its way through the
// pseudo-terminal; the master reads it all before it reports the other side closed.
void PtyGame::drainToEnd(long long deadline) {
  // Time may pass the deadline between the two clock readings, and poll takes a negative timeout
  // as no limit, hence the floor of 0.
  while (nowMs() < deadline && readSome(static_cast<int>(std::max(0LL, deadline - nowMs())))) {
  }
}

long PtyGame::peakMemoryKb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long; stol skips the blanks after it and stops at the unit, so
    // "VmHWM:   5120 kB" gives 5120.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The master reports the modes of the terminal it drives.
bool PtyGame::modesAsFound() const {
  termios now{};
  if (::tcgetattr(master_, &now) != 0) return false;
  return now.c_iflag == found_.c_iflag && now.c_oflag == found_.c_oflag &&
         now.c_cflag == found_.c_cflag && now.c_lflag == found_.c_lflag &&
         std::equal(now.c_cc, now.c_cc + NCCS, found_.c_cc);
}

void PtyGame::fillOutput() {
  // Without O_NONBLOCK the write that finds the terminal full would block here instead of failing
  // and ending the inner loop.
  int fd = ::open(slave_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open " + slave_);
  const std::string bytes(1024, '.');
  // The terminal moves what it holds along in its own time, and keeps room for small writes
  // after large ones fail: full means taking not even one byte, still, a while later.
  for (bool wrote = true; wrote;) {
    wrote = false;
    for (std::size_t size : {bytes.size(), std::size_t{1}}) {
      while (::write(fd, bytes.data(), size) > 0) wrote = true;
    }
    ::usleep(20'000);
  }
  ::close(fd);
}

bool PtyGame::waitForGameModes(int ms) const {
  long long deadline = nowMs() + ms;
  for (;;) {
    termios now{};
    if (::tcgetattr(master_, &now) == 0 && !(now.c_lflag & ICANON)) return true;
    if (nowMs() >= deadline) return false;
    ::usleep(1000);
  }
}

void PtyGame::hangUp() {
  ::close(master_);
  // Makes readSome refuse and keeps the destructor from closing the descriptor twice.
  master_ = -1;
}

void PtyGame::resize(int cols, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

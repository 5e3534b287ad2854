// SPDX-License-Identifier: MIT
// The encoder checked on a real xterm: the recorded game is played into an xterm under a virtual
// X server, and every tenth frame (and the last) xterm prints its screen to a file, which must
// match the frame cell for cell. As a VT420 xterm copies rectangles and the encoder uses them;
// as a VT220 it lists rectangular editing all the same but copies nothing, and the encoder must
// not use them.
//
// Run without arguments it starts Xvfb and each xterm, which runs this program again, `--inside`
// the terminal, to play the game and compare; the result comes back in a file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/device.h"
#include "console/encoder.h"
#include "console/keys.h"
#include "console/sequences.h"
#include "support/recorded_game.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int cols = 131;
constexpr int rows = 36;
constexpr int checkEvery = 10;
// Media copy: print the screen; and the printer controller mode, in which what the program sends
// goes to the printer instead of the screen, on and off.
constexpr char printScreen[] = "\x1b[i";
constexpr char printerOn[] = "\x1b[5i";
constexpr char printerOff[] = "\x1b[4i";
constexpr char formFeed = '\f';
constexpr char shade[] = "\xE2\x96\x92";

// ---- Inside xterm -------------------------------------------------------------------------

void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
  }
}

// Reads the terminal's replies until the device attributes reply has come, at most `ms`; its
// parameters, or none.
std::optional<std::vector<int>> awaitAttributes(console::KeyDecoder& keys, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char bytes[256];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) continue;
    for (const console::Decoded& d :
         keys.feed(std::string(bytes, static_cast<std::size_t>(n)), 0)) {
      if (d.kind == console::Decoded::Kind::reply && d.code == 'c') return d.numbers;
    }
  }
  return std::nullopt;
}

// The screens xterm printed, as they arrive in the file its printer command appends to: each
// one its rows, each row ended by a line feed, and the screen by a form feed.
class Printout {
 public:
  explicit Printout(fs::path path) : path_(std::move(path)) {}

  // The next printed screen, one string of cells a row, as the screen model keeps them; none
  // when none came whole within `ms`.
  std::vector<std::string> next(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::size_t end;
    while ((end = text_.find(formFeed)) == std::string::npos && Clock::now() < deadline) {
      if (!readMore()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (end == std::string::npos) return {};
    std::string page = text_.substr(0, end);
    text_.erase(0, end + 1);
    if (page.empty()) return next(ms);  // the form feed that opened the printer
    std::vector<std::string> screen;
    std::size_t start = 0;
    while ((end = page.find('\n', start)) != std::string::npos) {
      screen.push_back(cells(page.substr(start, end - start)));
      start = end + 1;
    }
    return screen;
  }

 private:
  bool readMore() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return false;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += more.size();
    text_ += more;
    return !more.empty();
  }

  // A printed line in UTF-8 as the model's cells: the shade is the border, trailing blanks
  // are spaces.
  static std::string cells(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line.compare(i, 3, shade) == 0) {
        out += console::borderCell;
        i += 2;
      } else {
        out += static_cast<unsigned char>(line[i]) < 0x80 ? line[i] : '?';
      }
    }
    out.resize(std::max<std::size_t>(out.size(), cols), ' ');
    return out;
  }

  fs::path path_;
  std::size_t offset_ = 0;
  std::string text_;
};

// The first cell where the printed screen and the frame differ, or "".
std::string difference(const std::vector<std::string>& printed, const console::Screen& frame) {
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      char shown = printed[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (shown != frame.at(x, y)) {
        auto text = [](char c) { return c == console::borderCell ? shade : std::string(1, c); };
        return "(" + std::to_string(x) + ", " + std::to_string(y) + ") shows '" + text(shown) +
               "', the frame has '" + text(frame.at(x, y)) + "'";
      }
    }
  }
  return "";
}

std::string playInside(const fs::path& dir, bool copiesExpected) {
  termios modes;
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) return "standard input is no terminal";
  ::cfmakeraw(&modes);  // as the game sets it: a line feed moves straight down
  ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  winsize size{};
  ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  if (size.ws_col < cols || size.ws_row < rows) {
    return "the window is " + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row);
  }

  console::KeyDecoder keys;
  keys.expectRepliesUntil(1e9);
  writeAll(std::string(console::seq::hideCursor) + console::seq::wrapOff +
           console::seq::queryAttributes);
  std::optional<std::vector<int>> attributes = awaitAttributes(keys, 5000);
  if (!attributes) return "no reply to the device attributes query";
  bool copying = console::copiesRectangles(*attributes);
  // xterm starts its printer command afresh for each print, and when that ends before xterm
  // looks, its child handler waits for the next child to end: this program. A form feed sent
  // to the printer opens it for good instead.
  writeAll(std::string(printerOn) + formFeed + printerOff);
  if (copying != copiesExpected) {
    return copiesExpected ? "the device attributes reply was taken for no rectangle copies"
                          : "the device attributes reply was taken for rectangle copies";
  }

  // As the game does: rectangle copies where the reply says so.
  RecordedGame game = recordGame();
  console::Encoder encoder(cols, rows);
  encoder.setRectangleCopy(copying);
  Printout printout(dir / "screens");
  int copies = 0;
  int checked = 0;
  for (std::size_t i = 0; i < game.frames.size(); ++i) {
    std::string bytes = encoder.frame(game.frames[i]);
    copies += bytes.find(console::seq::copyRectangle) != std::string::npos;
    writeAll(bytes);
    if (i % checkEvery != 0 && i + 1 != game.frames.size()) continue;
    writeAll(printScreen);
    std::vector<std::string> printed = printout.next(10'000);
    if (printed.size() != rows) {
      return "frame " + std::to_string(i) + ": xterm printed " + std::to_string(printed.size()) +
             " rows";
    }
    std::string wrong = difference(printed, game.frames[i]);
    if (!wrong.empty()) return "frame " + std::to_string(i) + ": " + wrong;
    ++checked;
  }
  if (copiesExpected ? copies < static_cast<int>(game.frames.size()) / 2 : copies > 0) {
    return std::to_string(copies) + " frames copied a rectangle";
  }
  return "ok: " + std::to_string(checked) + " of " + std::to_string(game.frames.size()) +
         " frames checked, " + std::to_string(copies) + " with a rectangle copy";
}

int inside(const fs::path& dir, bool copiesExpected) {
  std::string result = playInside(dir, copiesExpected);
  {
    std::ofstream out(dir / "result.part");
    out << result << "\n";
  }
  fs::rename(dir / "result.part", dir / "result");
  return 0;
}

// ---- Outside: the X server and xterm --------------------------------------------------------

pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const fs::path& log, int keepFd = -1) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
  int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::dup2(logFd, STDOUT_FILENO);
  ::dup2(logFd, STDERR_FILENO);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) ::close(fd);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::dprintf(STDERR_FILENO, "cannot run %s (scripts/install-deps test installs it)\n", argv[0]);
  ::_exit(127);
}

// Ends a process we started and have not waited for yet, waiting at most a few seconds.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Starts Xvfb on a free display; the display's number, or -1. It must not start afresh when
// the first xterm leaves: while it did, the second could not connect.
int startX(pid_t& pid, const fs::path& log) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset"},
              {}, log, fds[1]);
  ::close(fds[1]);
  std::string number;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char bytes[16];
    ssize_t n = ::read(fds[0], bytes, sizeof bytes);
    if (n <= 0) break;
    number.append(bytes, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return number.find('\n') == std::string::npos ? -1 : std::stoi(number);
}

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Plays the game in an xterm that answers as `terminalId`, on X display `display`; what the
// side inside found.
std::string playInXterm(int display, const std::string& terminalId, bool copiesExpected,
                        const fs::path& dir) {
  fs::create_directory(dir);
  pid_t xterm =
      start({"xterm", "-geometry", std::to_string(cols) + "x" + std::to_string(rows), "-u8", "-ti",
             terminalId, "-xrm", "XTerm*printerCommand: cat >> " + (dir / "screens").string(),
             "-xrm", "XTerm*printAttributes: 0", "-xrm", "XTerm*printerFormFeed: true", "-e",
             fs::read_symlink("/proc/self/exe").string(), "--inside", dir.string(),
             copiesExpected ? "copies" : "plain"},
            {"DISPLAY=:" + std::to_string(display), "LC_ALL=C.UTF-8"}, dir / "xterm.log");
  auto deadline = Clock::now() + std::chrono::seconds(40);
  bool ended = false;
  while (!fs::exists(dir / "result") && Clock::now() < deadline && !ended) {
    ended = ::waitpid(xterm, nullptr, WNOHANG) == xterm;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) stop(xterm);
  if (!fs::exists(dir / "result")) {
    return "no result from inside xterm; its log: " + contents(dir / "xterm.log") + "\n";
  }
  return contents(dir / "result");
}

int outside() {
  char pattern[] = "/tmp/velmorintas-xterm-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  fs::path dir = pattern;
  pid_t server = -1;
  int display = startX(server, dir / "xvfb.log");
  if (display < 0) {
    std::cout << "Xvfb did not start: " << contents(dir / "xvfb.log") << "(files kept in "
              << dir.string() << ")\n";
    stop(server);
    return 1;
  }
  bool passed = true;
  for (auto [terminalId, copies] : {std::pair{"vt420", true}, std::pair{"vt220", false}}) {
    std::string result = playInXterm(display, terminalId, copies, dir / terminalId);
    std::cout << "xterm as a " << terminalId << ": " << result;
    passed = passed && result.starts_with("ok");
  }
  stop(server);
  if (passed) {
    fs::remove_all(dir);
  } else {
    std::cout << "(files kept in " << dir.string() << ")\n";
  }
  return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--inside") {
    return inside(argv[2], std::string(argv[3]) == "copies");
  }
  return outside();
}

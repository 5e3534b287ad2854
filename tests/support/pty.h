// SPDX-License-Identifier: MIT
// The built game in a pseudo-terminal, played by the test as its terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

// The built game run in a pseudo-terminal that the test plays the terminal for: it reads what
// the game writes and types what a terminal would send.
class PtyGame {
 public:
  // How the terminal stands when the game starts. Made field by field, so that a list of
  // variables is never taken for one.
  struct Start {
    Start() = default;
    // What the terminal has already sent, waiting for the game to read it: answers to the
    // start-up queries there before the game asks, so that the game takes them however slowly
    // the machine lets the test answer. The terminal is in line mode until the game takes it,
    // so they are echoed ahead of the game's output, control characters as ^X.
    std::string sent;
    // The terminal takes no output until the test first reads: the game waits in its first
    // write, and what it sends after that is sent after the test began reading.
    bool full = false;
  };

  // Runs `command`, the game itself when empty, with XDG_STATE_HOME a new folder of its own
  // unless `environment` sets it: the game never reaches the record of whoever runs the tests.
  explicit PtyGame(const std::vector<std::string>& environment = {}, int cols = 131, int rows = 36,
                   const std::vector<std::string>& command = {})
      : PtyGame(Start{}, environment, cols, rows, command) {}
  explicit PtyGame(const Start& start, const std::vector<std::string>& environment = {},
                   int cols = 131, int rows = 36, const std::vector<std::string>& command = {});
  ~PtyGame();
  PtyGame(const PtyGame&) = delete;
  PtyGame& operator=(const PtyGame&) = delete;

  void type(const std::string& bytes);
  // Waits up to `ms` for `text` in what the game wrote since the last match; true when found.
  bool waitFor(const std::string& text, int ms = 3000);
  // As waitFor, but reading without ever sleeping, so that the moment of arrival is seen at
  // once: waking a sleeping reader can take milliseconds.
  bool spinFor(const std::string& text, int ms = 3000);
  // Everything the game wrote so far.
  const std::string& output() const { return output_; }
  // Reads what the game writes for `ms`.
  void drain(int ms);
  // Reads what the game has written, without waiting; for a client that waits on many
  // terminals at once, on terminalFd().
  void readWaiting();
  int terminalFd() const { return master_; }
  // Waits up to `ms` for the game to end, or also to stop when asked; its wait status, or -1.
  // Once it has ended, everything it wrote has been read.
  enum class Until { ended, endedOrStopped };
  int wait(int ms = 3000, Until until = Until::ended);
  void hangUp();
  // Changes the window's size as a terminal does; the kernel tells the game with SIGWINCH.
  void resize(int cols, int rows);
  // Writes on the game's side until it could write no more, as a terminal that stopped
  // reading leaves it; nothing the game writes gets through from then on.
  void fillOutput();
  // Whether the terminal's modes are those it had before the game started.
  bool modesAsFound() const;
  // Waits up to `ms` for the game to take the terminal out of line mode; true when it has.
  bool waitForGameModes(int ms = 10'000) const;
  pid_t pid() const { return pid_; }
  // Kilobytes of memory the running game has held at its peak (its own high-water mark,
  // counted from its start as the game); -1 once it has ended, or where there is no /proc.
  long peakMemoryKb() const;

 private:
  bool readSome(int ms);
  bool find(const std::string& text);
  void drainToEnd(long long deadline);

  std::string stateHome_;
  int master_ = -1;
  std::string slave_;
  pid_t pid_ = -1;
  std::string output_;
  std::size_t searched_ = 0;
  termios found_{};
};

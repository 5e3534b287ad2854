// SPDX-License-Identifier: MIT
// Figures for how the game treats the terminal, each printed beside its goal, as BENCHMARKS.md's
// first part (the game over ssh and the page in a browser have sections of their own):
//  1. bytes per frame of one recorded game, sent four ways: our encoder, the same with rectangle
//     copies, ncurses, and every drawing call written straight through; and the link speed each
//     needs to keep the game's pace;
//  2. write calls per tick of the real program in a pseudo-terminal, counted by strace;
//  3. the tick period of the real program, as frames reach the terminal and as the game
//     itself writes them, with the machine as found and with one core kept busy;
//  4. how long Escape takes to bring back the menu;
//  5. CPU time while the program waits in the menu and while it plays;
//  6. start-up time to the first whole menu over many starts, and the game's own peak memory.
#include <ncursesw/curses.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/write_through.h"
#include "console/encoder.h"
#include "console/sequences.h"
#include "support/pty.h"
#include "support/pty_answers.h"
#include "support/recorded_game.h"
#include "support/texts.h"

using console::Screen;
using namespace figures;

namespace {

// ---- 1. Bytes per frame -----------------------------------------------------------------

std::vector<std::size_t> encodeOurs(const std::vector<Screen>& frames, bool rectangleCopy) {
  console::Encoder encoder(131, 36);
  encoder.setRectangleCopy(rectangleCopy);
  std::vector<std::size_t> sizes;
  for (const Screen& frame : frames) sizes.push_back(encoder.frame(frame).size());
  return sizes;
}

std::vector<std::size_t> encodeCurses(const std::vector<Screen>& frames) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::FILE* output = std::tmpfile();
  std::FILE* input = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm-256color", output, input);
  set_term(screen);
  resizeterm(36, 131);
  curs_set(0);
  leaveok(stdscr, TRUE);
  refresh();
  std::fflush(output);
  long before = std::ftell(output);
  cchar_t shade;
  const wchar_t shadeText[] = {0x2592, 0};
  setcchar(&shade, shadeText, A_NORMAL, 0, nullptr);
  std::vector<std::size_t> sizes;
  for (const Screen& frame : frames) {
    for (int y = 0; y < 36; ++y) {
      for (int x = 0; x < 131; ++x) {
        char c = frame.at(x, y);
        if (c == console::borderCell) {
          mvadd_wch(y, x, &shade);
        } else {
          mvaddch(y, x, static_cast<chtype>(c));
        }
      }
    }
    refresh();
    std::fflush(output);
    long after = std::ftell(output);
    sizes.push_back(static_cast<std::size_t>(after - before));
    before = after;
  }
  endwin();
  delscreen(screen);
  std::fclose(output);
  std::fclose(input);
  return sizes;
}

std::vector<double> asDoubles(const std::vector<std::size_t>& sizes) {
  return std::vector<double>(sizes.begin(), sizes.end());
}

double total(const std::vector<std::size_t>& sizes) {
  double sum = 0;
  for (std::size_t size : sizes) sum += static_cast<double>(size);
  return sum;
}

// ---- The real program ---------------------------------------------------------------------

// Answers the start-up queries as a terminal does, with or without the kitty keyboard
// protocol, and waits for the menu.
bool answerAndWaitForMenu(PtyGame& game, bool kitty = false) {
  if (!game.waitFor(console::seq::queryAttributes)) return false;
  game.type((kitty ? kittyReply : std::string()) + attributesReply);
  return game.waitFor(menuPrompt);
}

double cpuMs(pid_t pid) {
  clockid_t clock;
  timespec spent{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0) return -1;
  return static_cast<double>(spent.tv_sec) * 1000 + static_cast<double>(spent.tv_nsec) / 1e6;
}

// ---- 2. Writes per tick -------------------------------------------------------------------

// A select() that waits for a while, as a tick's wait does; not one that only looks (a time-out
// of 0) nor one that waits for a key (none). The C library may make it pselect6.
bool isWaitWithATimeOut(const std::string& line) {
  if (!line.starts_with("select(") && !line.starts_with("pselect6(")) return false;
  std::size_t from = line.find("{tv_sec=");
  if (from == std::string::npos) return false;
  std::string timeout = line.substr(from, line.find('}', from) - from + 1);
  return timeout != "{tv_sec=0, tv_nsec=0}" && timeout != "{tv_sec=0, tv_usec=0}";
}

double writesPerTick(int& ticks) {
  std::string log = "/tmp/velmorintas-bench-strace.log";
  {
    PtyGame game({}, 131, 36,
                 {"strace", "-qq", "-s", "0", "-e", "trace=read,write,select,pselect6", "-e",
                  "signal=none", "-o", log, VELMORINTAS_BINARY});
    if (!answerAndWaitForMenu(game)) return -1;
    game.type("1");
    game.waitFor(startPrompt);
    game.type("x");
    game.drain(2000);
    game.type("\x1b");
    game.waitFor(menuPrompt);
    game.type("3");
    game.wait();
  }
  // Between the read of the start key and the read of Escape: writes to the terminal, and
  // waits with a time-out, one a tick.
  std::ifstream in(log);
  std::string line;
  int reads = 0;
  int writes = 0;
  ticks = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("read(0,")) ++reads;
    if (reads < 3 || reads >= 4) continue;  // "1", then "x" (a reply came first), then Escape
    if (line.starts_with("write(1,")) ++writes;
    if (isWaitWithATimeOut(line)) ++ticks;
  }
  std::remove(log.c_str());
  return ticks ? static_cast<double>(writes) / ticks : -1;
}

// ---- The machine ---------------------------------------------------------------------------

struct CpuTimes {
  long long busy = 0;
  long long total = 0;
};

// All cores together, from /proc/stat.
CpuTimes cpuTimes() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  CpuTimes times;
  times.total = user + nice + system + idle + iowait + irq + softirq + steal;
  times.busy = times.total - idle - iowait;
  return times;
}

double busyPercent(const CpuTimes& from, const CpuTimes& to) {
  long long total = to.total - from.total;
  return total > 0 ? 100.0 * static_cast<double>(to.busy - from.busy) / static_cast<double>(total)
                   : 0;
}

// Another process that keeps one core busy until it is killed.
pid_t busyProcess() {
  pid_t pid = ::fork();
  if (pid == 0) {
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// ---- 3. Pace ------------------------------------------------------------------------------

// Plays `games` games without a jump, noting when each tick's frame reaches the terminal: the
// reader never sleeps, so it sees a frame the moment it arrives.
void timeTicks(PtyGame& game, int games, std::vector<double>& periods) {
  for (int g = 0; g < games; ++g) {
    game.type("1");
    game.waitFor(startPrompt);
    game.type("x");
    double last = -1;
    for (;;) {
      std::size_t seen = game.output().size();
      if (!game.spinFor(console::seq::syncBegin, 2000)) return;
      double now = nowMs();
      game.waitFor(console::seq::syncEnd, 1000);
      std::string frame = game.output().substr(seen);
      if (frame.find(gameOver) != std::string::npos) break;
      if (last >= 0) periods.push_back(now - last);
      last = now;
    }
    game.drain(600);  // the game-over screen takes no key in its first half second
    game.type("q");
    game.waitFor(menuPrompt);
  }
}

// The game's own log of its reads and writes: from the read of the start key "x" to the next
// read, every write but the last two (the game-over screen, then its record line) is a tick's
// frame.
std::vector<double> periodsSeenByTheGame(const std::string& path) {
  std::ifstream log(path);
  std::vector<double> periods;
  std::vector<double> writes;
  bool playing = false;
  auto endGame = [&] {
    for (std::size_t i = 1; i + 2 < writes.size(); ++i)
      periods.push_back(writes[i] - writes[i - 1]);
    writes.clear();
  };
  char kind = 0;
  double ms = 0;
  int firstByte = 0;
  while (log >> kind >> ms >> firstByte) {
    if (kind == 'r') {
      if (playing) endGame();
      playing = firstByte == 'x';
    } else if (playing) {
      writes.push_back(ms);
    }
  }
  return periods;
}

struct Pace {
  std::vector<double> reader;
  std::vector<double> game;
  double busy = 0;
  std::string load;
};

Pace measurePace(int games, bool loaded) {
  const std::string log = "/tmp/velmorintas-bench-frames.log";
  Pace pace;
  pid_t busy = loaded ? busyProcess() : -1;
  CpuTimes before = cpuTimes();
  {
    PtyGame game(
        {std::string("LD_PRELOAD=") + VELMORINTAS_FRAME_CLOCK, "VELMORINTAS_FRAME_LOG=" + log});
    if (answerAndWaitForMenu(game)) timeTicks(game, games, pace.reader);
    game.type("3");
    game.wait();
  }
  pace.busy = busyPercent(before, cpuTimes());
  pace.load = loadAverage();
  stop(busy);
  pace.game = periodsSeenByTheGame(log);
  std::remove(log.c_str());
  return pace;
}

// ---- 4. Escape ----------------------------------------------------------------------------

// From the menu, starts a game and types `escape` `afterMs` into it; how long the menu took to
// reach the terminal, or none.
std::optional<double> escapeFromAGame(PtyGame& game, const std::string& escape, int afterMs) {
  game.type("1");
  game.waitFor(startPrompt);
  game.type("x");
  if (!game.waitFor(birdTop)) return std::nullopt;
  game.drain(afterMs);
  double typed = nowMs();
  game.type(escape);
  if (!game.spinFor(menuPrompt, 2000)) return std::nullopt;
  return nowMs() - typed;
}

// Escape typed at a random moment of a game, to the moment the menu reaches the terminal.
std::vector<double> escapeLatencies(int samples, bool kitty) {
  const std::string escape = kitty ? "\x1b[27u" : "\x1b";
  std::vector<double> latencies;
  PtyGame game;
  if (!answerAndWaitForMenu(game, kitty)) return latencies;
  std::mt19937 random(2026);
  std::uniform_real_distribution<double> within(0, 800);
  for (int i = 0; i < samples; ++i) {
    std::optional<double> latency = escapeFromAGame(game, escape, static_cast<int>(within(random)));
    if (!latency) break;
    latencies.push_back(*latency);
  }
  game.type("3");
  game.wait();
  return latencies;
}

// Escape in the first second of a run, from a terminal that never answers the start-up query:
// each sample a new game, Escape typed at a random moment of a tick.
std::vector<double> silentTerminalEscapeLatencies(int samples) {
  std::vector<double> latencies;
  std::mt19937 random(2027);
  std::uniform_real_distribution<double> within(0, 100);
  for (int i = 0; i < samples; ++i) {
    PtyGame game;
    if (!game.waitFor(menuPrompt)) break;
    std::optional<double> latency = escapeFromAGame(game, "\x1b", static_cast<int>(within(random)));
    if (!latency) break;
    latencies.push_back(*latency);
    game.type("3");
    game.wait();
  }
  return latencies;
}

// ---- 5. CPU, 6. start-up and memory ------------------------------------------------------

// CPU while the bird flies for `ms`, from the start key on.
double playCpu(PtyGame& game, double ms) {
  game.type("1");
  game.waitFor(startPrompt);
  double before = cpuMs(game.pid());
  game.type("x");
  game.drain(static_cast<int>(ms));
  double spent = cpuMs(game.pid()) - before;
  game.type("\x1b");
  game.waitFor(menuPrompt);
  return spent;
}

struct Live {
  long peakKb = 0;
  double menuCpuMs = 0;
  double playCpuMs = 0;
  double playMs = 0;
};

Live measureCpuAndMemory() {
  Live live;
  PtyGame game;
  if (!answerAndWaitForMenu(game)) return live;
  double before = cpuMs(game.pid());
  game.drain(5000);
  live.menuCpuMs = cpuMs(game.pid()) - before;
  for (int g = 0; g < 2; ++g) live.playCpuMs += playCpu(game, 2500);
  live.playMs = 5000;
  std::vector<double> ignored;
  timeTicks(game, 2, ignored);  // whole games, to the game-over screen
  live.peakKb = game.peakMemoryKb();
  game.type("3");
  game.wait();
  return live;
}

// From starting the process to the end of the first whole menu frame.
std::vector<double> startUps(int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    double start = nowMs();
    PtyGame game;
    if (!answerAndWaitForMenu(game) || !game.waitFor(console::seq::syncEnd)) continue;
    times.push_back(nowMs() - start);
    game.type("3");
    game.wait();
  }
  return times;
}

// ---- The table -----------------------------------------------------------------------------

// The bits per second a link must carry for frames of these sizes to keep the game's pace of ten
// frames a second: bytes per frame times 8 times 10, at the median frame and at the 99th
// percentile.
std::string linkSpeed(const std::vector<std::size_t>& sizes) {
  std::vector<double> bytes = asDoubles(sizes);
  auto kbits = [](double perFrame) { return fixed(perFrame * 8 * 10 / 1000, 1) + " kbit/s"; };
  return kbits(median(bytes)) + " median, " + kbits(percentile99(bytes)) + " 99th pct.";
}

void paceRows(const std::string& when, const Pace& pace) {
  std::string load = "; machine " + fixed(pace.busy, 0) + " % busy, load average " + pace.load;
  row("tick period, as the game writes, " + when, spread(pace.game) + load,
      "99th pct. at most 102 ms", yesNo(!pace.game.empty() && percentile99(pace.game) <= 102));
  row("tick period, as a reader sees, " + when, spread(pace.reader) + load,
      "median at most 100.5 ms, 99th pct. at most 102 ms",
      yesNo(!pace.reader.empty() && median(pace.reader) <= 100.5 &&
            percentile99(pace.reader) <= 102));
}

constexpr char howTaken[] = R"(
How each figure is taken:

- **Bytes per frame.** One deterministic game is recorded on the virtual terminal (fixed random
  gaps, a scripted player who keeps the bird in the gap until 60 pipes are passed, then lets it
  fall), from the menu to the final "3", one frame per presentation. The same frames are then
  sent four ways: by the console layer's encoder as every terminal gets it; by the same encoder
  with rectangle copies (DECCRA), as a terminal gets it whose device attributes are a VT420's or
  later's and list rectangular editing (28), such as xterm; by ncurses (`newterm` with
  `TERM=xterm-256color` on a file, every cell drawn, `refresh`, bytes counted); and written
  through, every `gotoxy` as its own cursor-position sequence followed by the text, exactly as
  the drawing functions call them. Our frames include the 16 bytes of synchronized output each.
  The test `xterm_rectangle_copy` plays the same frames into xterm and compares its printed
  screen with every tenth.
- **Link speed.** What a link must carry for the game to keep its pace of ten frames a second:
  bytes per frame × 8 × 10 bits per second, at the median frame and at the 99th percentile.
- **Write calls per tick.** The real program runs under `strace` in a pseudo-terminal; between
  the start key and Escape, write calls to the terminal are divided by the waits with a time-out
  (one per tick).
- **Tick period.** The real program runs in a pseudo-terminal and plays games without a jump.
  *As the game writes*: a small library preloaded into the game (`bench/frame_clock.cpp`) notes
  the game's own monotonic time at each write to the terminal; a tick's frame is one write.
  *As a reader sees*: the benchmark stamps the arrival of every frame with a reader that never
  sleeps (a sleeping reader adds milliseconds of wake-up delay to single frames), so the reader
  itself keeps one core busy. Each is taken with the machine as found, then again while another
  process keeps one more core busy; the machine's busy share (all cores, from `/proc/stat`) and
  its load average are noted beside each.
- **Escape to menu.** In the real program in a pseudo-terminal, Escape is typed at a random
  moment of a game (a legacy Escape byte, and a kitty keyboard report); the time runs from
  typing it to the arrival of the menu's prompt. Once more within the first second of a run,
  each a new run, with a terminal that never answers the start-up query.
- **CPU.** The program's CPU clock (`clock_getcpuclockid`) over 5 s idle in the menu, and over
  two stretches of 2.5 s of play.
- **Start-up.** From starting the process to the end of the first whole menu frame, with the
  test terminal answering the start-up query at once, over many starts.
- **Memory.** The game's own peak resident memory (`VmHWM` in `/proc/PID/status`), read while
  it runs, after whole games: the high-water mark of the game's own image, which counts nothing
  of the benchmark it was started from.
)";

}  // namespace

int main() {
  std::vector<std::size_t> through;
  RecordedGame game;
  {
    WriteThrough tap;
    game = recordGame([&] { through.push_back(tap.take()); });
  }
  const std::vector<Screen>& frames = game.frames;
  std::vector<std::size_t> ours = encodeOurs(frames, false);
  std::vector<std::size_t> copying = encodeOurs(frames, true);
  std::vector<std::size_t> curses = encodeCurses(frames);
  int writeTicks = 0;
  double writes = writesPerTick(writeTicks);
  Pace asFound = measurePace(8, false);
  Pace loaded = measurePace(8, true);
  std::vector<double> escapes = escapeLatencies(60, false);
  std::vector<double> kittyEscapes = escapeLatencies(30, true);
  std::vector<double> silentEscapes = silentTerminalEscapeLatencies(30);
  Live live = measureCpuAndMemory();
  std::vector<double> starts = startUps(60);

  double oursToCurses = total(ours) / total(curses);
  double copyingToCurses = total(copying) / total(curses);
  double copyingMedian = median(asDoubles(copying));
  double oursToThrough = total(ours) / total(through);
  double playShare = live.playCpuMs / live.playMs * 100;
  auto bytes = [](const std::vector<std::size_t>& sizes) {
    return fixed(median(asDoubles(sizes)), 0) + " median, " + fixed(total(sizes), 0) + " total";
  };
  auto escapeRow = [](const std::string& how, const std::vector<double>& latencies) {
    double max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    row("Escape to menu, " + how, spread(latencies), "median at most 55 ms, max at most 100 ms",
        yesNo(!latencies.empty() && median(latencies) <= 55 && max <= 100));
  };

  std::cout << "# Benchmarks\n\n"
            << "`make bench` builds the benchmark (`bench/bench.cpp`), runs it and writes this "
               "page from its output.\nThe run behind it: "
            << machine() << ".\n\n";
  std::cout << "Recorded game: " << frames.size() << " frames, " << game.pipesPassed
            << " pipes passed. Writes counted over " << writeTicks << " ticks.\n\n";
  std::cout << "| figure | measured | goal | met |\n|---|---|---|---|\n";
  row("bytes per frame, ours", bytes(ours), "", "");
  row("bytes per frame, ours with rectangle copies", bytes(copying), "median at most 100",
      yesNo(copyingMedian <= 100));
  row("bytes per frame, ncurses", bytes(curses), "", "");
  row("bytes per frame, write-through", bytes(through), "", "");
  row("ours / ncurses", fixed(oursToCurses, 3), "at most 1.0", yesNo(oursToCurses <= 1.0));
  row("ours with rectangle copies / ncurses", fixed(copyingToCurses, 3), "at most 0.2",
      yesNo(copyingToCurses <= 0.2));
  row("ours / write-through", fixed(oursToThrough, 3), "at most 0.5", yesNo(oursToThrough <= 0.5));
  auto link = [](const std::string& how, const std::vector<std::size_t>& sizes) {
    row("link speed to keep the pace, " + how, linkSpeed(sizes), "", "");
  };
  link("ours", ours);
  link("ours with rectangle copies", copying);
  link("ncurses", curses);
  link("write-through", through);
  row("write calls per tick", fixed(writes, 3), "exactly 1", yesNo(writes == 1.0));
  paceRows("machine as found", asFound);
  paceRows("one more core kept busy", loaded);
  escapeRow("Escape byte", escapes);
  escapeRow("kitty report", kittyEscapes);
  escapeRow("Escape byte in the first second, the terminal never answering", silentEscapes);
  row("CPU, 5 s in the menu", fixed(live.menuCpuMs, 3) + " ms", "0 ms",
      yesNo(live.menuCpuMs < 0.5));
  row("CPU, 5 s of play", fixed(playShare, 3) + " % of a core", "under 1 %", yesNo(playShare < 1));
  row("start-up to the first whole menu",
      starts.empty() ? "none measured"
                     : ms(median(starts)) + " median, " + ms(percentile(starts, 10)) + " to " +
                           ms(percentile(starts, 90)) + " (10th to 90th pct.), " +
                           ms(*std::max_element(starts.begin(), starts.end())) + " max, over " +
                           std::to_string(starts.size()) + " starts",
      "", "");
  row("peak resident memory, the game's own", std::to_string(live.peakKb) + " KiB", "", "");
  std::cout << howTaken;
  return 0;
}

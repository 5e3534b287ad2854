// Figures for how the game treats the terminal, each printed beside its goal:
//  1. bytes per frame of one recorded game, sent three ways: our encoder, ncurses, and every
//     drawing call written straight through;
//  2. write calls per tick of the real program in a pseudo-terminal, counted by strace;
//  3. the tick period of the real program, as frames reach the terminal;
//  4. CPU time while the program waits in the menu and while it plays;
//  5. start-up time to the first whole menu, and peak memory.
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
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/encoder.h"
#include "console/sequences.h"
#include "console/virtual_terminal.h"
#include "game/scene.h"
#include "main.h"
#include "pty.h"

using console::Screen;

namespace {

// ---- 1. Bytes per frame -----------------------------------------------------------------

constexpr int pipesToPass = 60;

// Keeps every presented frame, and what writing each drawing call through would have sent.
class Recorder : public console::VirtualTerminal, public console::Tap {
 public:
  std::vector<Screen> frames;
  std::vector<std::size_t> writeThrough;

  void present(const Screen& screen) override {
    VirtualTerminal::present(screen);
    frames.push_back(screen);
    writeThrough.push_back(pending_);
    pending_ = 0;
    steer();
  }

  void moved(int x, int y) override {
    pending_ += 4 + std::to_string(y + 1).size() + std::to_string(x + 1).size();  // CSI y;xH
  }
  void wrote(char c) override { pending_ += c == console::borderCell ? 3 : c == '\n' ? 2 : 1; }
  void cleared() override { pending_ += std::string(console::seq::home).size() + 4; }

 private:
  // A player who keeps the bird in the leading pipe's gap until it has passed enough pipes.
  void steer() {
    if (score >= pipesToPass || birdPos <= gapPos[0] + 6) return;
    type(now() + 1, " ");
  }

  std::size_t pending_ = 0;
};

Recorder* recordGame() {
  auto* recorder = new Recorder;  // attached for the rest of the run
  console::setTap(recorder);
  std::mt19937 random(2026);
  for (int i = 0; i < 400; ++i) recorder->chooseRandom({static_cast<int>(random() >> 1)});
  recorder->type(0, "1");
  recorder->type(1, "x");
  recorder->type(1'000'000'000, "q");
  recorder->type(1'000'000'001, "3");
  try {
    run();
  } catch (const console::ProgramExit&) {
  }
  return recorder;
}

std::vector<std::size_t> encodeOurs(const std::vector<Screen>& frames) {
  console::Encoder encoder(131, 36);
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double percentile99(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[std::min(values.size() - 1, values.size() * 99 / 100)];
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

const std::string menuPrompt = "Alege optiunea(1,2,3):";
const std::string bird = "/--o\\";

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Answers the device attributes query as a terminal does, and waits for the menu.
bool answerAndWaitForMenu(PtyGame& game) {
  if (!game.waitFor(console::seq::queryAttributes)) return false;
  game.type("\x1b[?62;22c");
  return game.waitFor(menuPrompt);
}

double cpuMs(pid_t pid) {
  clockid_t clock;
  timespec spent{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0) return -1;
  return static_cast<double>(spent.tv_sec) * 1000 + static_cast<double>(spent.tv_nsec) / 1e6;
}

// ---- 2. Writes per tick -------------------------------------------------------------------

double writesPerTick(int& ticks) {
  std::string log = "/tmp/velmorintas-bench-strace.log";
  {
    PtyGame game({}, 131, 36,
                 {"strace", "-qq", "-s", "0", "-e", "trace=read,write,poll", "-e", "signal=none",
                  "-o", log, VELMORINTAS_BINARY});
    if (!answerAndWaitForMenu(game)) return -1;
    game.type("1");
    game.waitFor("Apasa orice tasta");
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
    if (line.starts_with("poll(") && line.find("], 2, 0)") == std::string::npos) ++ticks;
  }
  std::remove(log.c_str());
  return ticks ? static_cast<double>(writes) / ticks : -1;
}

// ---- 3. Pace, 4. CPU, 5. start-up -----------------------------------------------------------

struct Live {
  double startupMs = 0;
  long peakKb = 0;
  double menuCpuMs = 0;
  double playCpuMs = 0;
  double playMs = 0;
  std::vector<double> periods;
};

// Plays `games` games without a jump, noting when each frame reaches the terminal.
void timeTicks(PtyGame& game, int games, Live& live) {
  for (int g = 0; g < games; ++g) {
    game.type("1");
    game.waitFor("Apasa orice tasta");
    game.type("x");
    double last = -1;
    for (;;) {
      std::size_t seen = game.output().size();
      if (!game.spinFor(console::seq::syncBegin, 2000)) return;
      double now = nowMs();
      game.waitFor(console::seq::syncEnd, 1000);
      std::string frame = game.output().substr(seen);
      if (frame.find("AI PIERDUT") != std::string::npos) break;
      if (last >= 0) live.periods.push_back(now - last);
      last = now;
    }
    game.type("q");
    game.waitFor(menuPrompt);
  }
}

// CPU while the bird flies for `ms`, from the start key on.
double playCpu(PtyGame& game, double ms) {
  game.type("1");
  game.waitFor("Apasa orice tasta");
  double before = cpuMs(game.pid());
  game.type("x");
  game.drain(static_cast<int>(ms));
  double spent = cpuMs(game.pid()) - before;
  game.type("\x1b");
  game.waitFor(menuPrompt);
  return spent;
}

Live measureLive() {
  Live live;
  double start = nowMs();
  PtyGame game;
  if (!answerAndWaitForMenu(game)) return live;
  game.waitFor(console::seq::syncEnd);
  live.startupMs = nowMs() - start;

  double before = cpuMs(game.pid());
  game.drain(5000);
  live.menuCpuMs = cpuMs(game.pid()) - before;

  for (int g = 0; g < 2; ++g) live.playCpuMs += playCpu(game, 2500);
  live.playMs = 5000;

  timeTicks(game, 8, live);
  game.type("3");
  game.wait();
  live.peakKb = game.peakMemoryKb();
  return live;
}

// ---- The table -----------------------------------------------------------------------------

std::string fixed(double value, int digits) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(digits);
  out << value;
  return out.str();
}

void row(const std::string& figure, const std::string& value, const std::string& goal,
         const std::string& met) {
  std::cout << "| " << figure << " | " << value << " | " << goal << " | " << met << " |\n";
}

const char* yesNo(bool met) {
  return met ? "yes" : "**no**";
}

}  // namespace

int main() {
  Recorder* recorder = recordGame();
  const std::vector<Screen>& frames = recorder->frames;
  std::vector<std::size_t> ours = encodeOurs(frames);
  std::vector<std::size_t> curses = encodeCurses(frames);
  const std::vector<std::size_t>& through = recorder->writeThrough;
  int writeTicks = 0;
  double writes = writesPerTick(writeTicks);
  Live live = measureLive();

  double oursToCurses = total(ours) / total(curses);
  double oursToThrough = total(ours) / total(through);
  double periodMedian = median(live.periods);
  double period99 = percentile99(live.periods);
  double playShare = live.playCpuMs / live.playMs * 100;

  std::cout << "Recorded game: " << frames.size() << " frames, " << score
            << " pipes passed. Tick periods: " << live.periods.size()
            << " measured. Writes counted over " << writeTicks << " ticks.\n\n";
  std::cout << "| figure | measured | goal | met |\n|---|---|---|---|\n";
  auto bytes = [](const std::vector<std::size_t>& sizes) {
    return fixed(median(asDoubles(sizes)), 0) + " median, " + fixed(total(sizes), 0) + " total";
  };
  row("bytes per frame, ours", bytes(ours), "", "");
  row("bytes per frame, ncurses", bytes(curses), "", "");
  row("bytes per frame, write-through", bytes(through), "", "");
  row("ours / ncurses", fixed(oursToCurses, 3), "at most 1.0", yesNo(oursToCurses <= 1.0));
  row("ours / write-through", fixed(oursToThrough, 3), "at most 0.5", yesNo(oursToThrough <= 0.5));
  row("write calls per tick", fixed(writes, 3), "exactly 1", yesNo(writes == 1.0));
  row("tick period, median", fixed(periodMedian, 2) + " ms (" + fixed(periodMedian / 100, 4) + ")",
      "at most 100.5 ms", yesNo(periodMedian <= 100.5));
  row("tick period, 99th percentile", fixed(period99, 2) + " ms (" + fixed(period99 / 100, 4) + ")",
      "at most 102 ms", yesNo(period99 <= 102));
  row("CPU, 5 s in the menu", fixed(live.menuCpuMs, 3) + " ms", "0 ms",
      yesNo(live.menuCpuMs < 0.5));
  row("CPU, 5 s of play", fixed(playShare, 3) + " % of a core", "under 1 %", yesNo(playShare < 1));
  row("start-up to the first whole menu", fixed(live.startupMs, 1) + " ms", "", "");
  row("peak resident memory", std::to_string(live.peakKb) + " KiB", "", "");
  return 0;
}

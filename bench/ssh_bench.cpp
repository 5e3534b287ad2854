// SPDX-License-Identifier: MIT
// Figures for the game served over ssh (doc/ssh.md), as BENCHMARKS.md's section "Over ssh": 10,
// 50, 100, 200 and 400 players at once on one machine, each an ssh client in a pseudo-terminal kept
// in the air by a scripted player, through the game's own sshd on 127.0.0.1. For each count: every
// player's tick period as its client receives the frames, the games' and sshd's CPU and
// memory per player, and the bytes a second each player's link carries, with and without
// rectangle copies (half the players' terminals offer them).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "console/sequences.h"
#include "support/emulator.h"
#include "support/game_helpers.h"
#include "support/pilot.h"
#include "support/pty.h"
#include "support/pty_answers.h"
#include "support/ssh_server.h"
#include "support/texts.h"

using console::Screen;
using namespace figures;

namespace {

// What a terminal that offers rectangle copies answers to the device attributes: a VT420's
// class with rectangular editing (28), as xterm does.
const std::string copyingAttributesReply = "\x1b[?64;22;28c";

// One player: an ssh client in a pseudo-terminal, the terminal it plays, and a scripted player
// who goes from the menu into a game, keeps the bird in the gaps, and starts again when it dies.
class Player {
 public:
  Player(const SshServer& server, bool copies)
      : copies_(copies),
        client_(answering(kittyReply + (copies ? copyingAttributesReply : attributesReply)), {},
                131, 36, server.client({"-o", "SendEnv=LANG LC_*"})),
        screen_(131, 36) {}

  int fd() const { return client_.terminalFd(); }
  bool copies() const { return copies_; }
  pid_t clientPid() const { return client_.pid(); }
  bool atMenu() const { return seenMenu_; }
  bool playing() const { return state_ == State::playing; }

  // Reads what came, and plays on; `now` in ms.
  void take(double now) {
    std::size_t before = client_.output().size();
    client_.readWaiting();
    const std::string& out = client_.output();
    std::string arrived = out.substr(before);
    received_ += arrived.size();
    // Each synchronized update that ends here is a frame received now.
    std::size_t frames = 0;
    for (std::size_t at = arrived.find(console::seq::syncEnd); at != std::string::npos;
         at = arrived.find(console::seq::syncEnd, at + 1)) {
      ++frames;
    }
    if (!screen_.take(arrived)) return;
    Screen shown = screen_.emulator().screen();
    if (state_ == State::playing && birdRow(shown) >= 0) {
      for (std::size_t i = 0; i < frames; ++i) {
        if (lastFrame_ > 0 && measuring) periods.push_back(now - lastFrame_);
        lastFrame_ = now;
      }
    } else {
      lastFrame_ = 0;
    }
    act(shown, now);
  }
  // Moves on where waiting is all that is asked: the game-over screen takes no key at first.
  void tick(double now) {
    if (state_ == State::over && now - overAt_ > 700) {
      client_.type("x");
      state_ = State::menu;
    }
  }

  std::size_t received() const { return received_; }
  std::vector<double> periods;
  bool measuring = false;
  int deaths = 0;

 private:
  enum class State { menu, starting, playing, over };

  void act(const Screen& shown, double now) {
    switch (state_) {
      case State::menu:
        if (isMenu(shown)) {
          seenMenu_ = true;
          client_.type("1");
          state_ = State::starting;
        }
        break;
      case State::starting:
        if (shows(shown, startPrompt) && shows(shown, howToPlay)) {
          client_.type("x");
          state_ = State::playing;
        }
        break;
      case State::playing:
        if (shows(shown, gameOver)) {
          ++deaths;
          overAt_ = now;
          state_ = State::over;
          lastFrame_ = 0;
        } else if (wantsJump(shown)) {
          client_.type(" ");
        }
        break;
      case State::over: break;
    }
  }

  bool copies_;
  PtyGame client_;
  StreamEmulator screen_;
  State state_ = State::menu;
  bool seenMenu_ = false;
  double lastFrame_ = 0;
  double overAt_ = 0;
  std::size_t received_ = 0;
};

// ---- The processes -----------------------------------------------------------------------------

// CPU time in ms, user and system, from /proc/PID/stat.
double cpuMsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::stod(field);
    if (i == 15) {
      system = std::stod(field);
      break;
    }
  }
  return (user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Proportional set size in KiB: each page shared by n processes counts 1/n to each.
double pssKbOf(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with("Pss:")) return std::stod(line.substr(4));
  }
  return 0;
}

// Bytes read by the process so far (the ssh client: its connection, and the few keys typed).
double bytesReadBy(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  double value;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return 0;
}

struct Usage {
  double gamesCpuMs = 0, sshdCpuMs = 0, gamesPssKb = 0, sshdPssKb = 0;
  std::size_t games = 0, sshd = 0;
};

// The server's processes: the games, and sshd (the listener and each connection's own two).
Usage usage(const SshServer& server, pid_t listener) {
  Usage found;
  std::vector<pid_t> games = server.games();
  std::set<pid_t> game(games.begin(), games.end());
  std::vector<pid_t> all = server.below();
  all.push_back(listener);
  for (pid_t pid : all) {
    if (game.count(pid)) {
      found.gamesCpuMs += cpuMsOf(pid);
      found.gamesPssKb += pssKbOf(pid);
      ++found.games;
    } else {
      found.sshdCpuMs += cpuMsOf(pid);
      found.sshdPssKb += pssKbOf(pid);
      ++found.sshd;
    }
  }
  return found;
}

pid_t listenerOf(const SshServer& server) {
  std::ifstream pidFile(server.folder() + "/sshd.pid");
  pid_t pid = 0;
  pidFile >> pid;
  return pid;
}

// ---- One run ----------------------------------------------------------------------------------

struct Run {
  int players = 0;
  std::vector<double> periods;
  double gamesCpuShare = 0, sshdCpuShare = 0;  // of one core, all players together
  double gamesPssKb = 0, sshdPssKb = 0;
  // The players' side, of one core: the ssh clients, and this benchmark's one thread, which
  // reads and shows every player's terminal.
  double clientsCpuShare = 0, benchCpuShare = 0;
  double wireBytesPerSecond[2] = {0, 0};  // a player's, without and with rectangle copies
  double gameBytesPerSecond[2] = {0, 0};
  int deaths = 0;
  double seconds = 0;
  std::string loadBefore, loadAfter;
  std::string problem;
};

// Waits up to `ms` for what the players read, playing on meanwhile.
void play(std::vector<std::unique_ptr<Player>>& players, double ms) {
  std::vector<pollfd> fds;
  for (auto& p : players) fds.push_back({p->fd(), POLLIN, 0});
  for (double end = nowMs() + ms; nowMs() < end;) {
    ::poll(fds.data(), fds.size(), 5);
    double now = nowMs();
    for (std::size_t i = 0; i < players.size(); ++i) {
      if (fds[i].revents & POLLIN) players[i]->take(now);
      players[i]->tick(now);
    }
  }
}

Run measure(int count, double seconds) {
  Run run;
  run.players = count;
  SshServer server;
  if (!server.problem().empty()) {
    run.problem = server.problem();
    return run;
  }
  pid_t listener = listenerOf(server);
  std::vector<std::unique_ptr<Player>> players;
  // In batches well under sshd's limits on connections not yet logged in.
  const int batch = 8;
  while (static_cast<int>(players.size()) < count) {
    std::size_t from = players.size();
    for (int i = 0; i < batch && static_cast<int>(players.size()) < count; ++i) {
      players.push_back(std::make_unique<Player>(server, players.size() % 2 == 1));
    }
    for (double end = nowMs() + 20'000; nowMs() < end;) {
      play(players, 20);
      if (std::all_of(players.begin() + static_cast<long>(from), players.end(),
                      [](const auto& p) { return p->atMenu(); })) {
        break;
      }
    }
  }
  play(players, 3000);  // every game under way
  run.loadBefore = loadAverage();
  Usage before = usage(server, listener);
  std::vector<double> readBefore;
  std::vector<std::size_t> receivedBefore;
  for (auto& p : players) {
    readBefore.push_back(bytesReadBy(p->clientPid()));
    receivedBefore.push_back(p->received());
    p->measuring = true;
  }
  auto clientsCpuMs = [&players] {
    double ms = 0;
    for (auto& p : players) ms += cpuMsOf(p->clientPid());
    return ms;
  };
  double clientsBefore = clientsCpuMs();
  double benchBefore = cpuMsOf(::getpid());
  double start = nowMs();
  play(players, seconds * 1000);
  double elapsed = (nowMs() - start) / 1000;
  run.clientsCpuShare = (clientsCpuMs() - clientsBefore) / (elapsed * 1000);
  run.benchCpuShare = (cpuMsOf(::getpid()) - benchBefore) / (elapsed * 1000);
  Usage after = usage(server, listener);
  run.loadAfter = loadAverage();
  run.seconds = elapsed;
  run.gamesCpuShare = (after.gamesCpuMs - before.gamesCpuMs) / (elapsed * 1000);
  run.sshdCpuShare = (after.sshdCpuMs - before.sshdCpuMs) / (elapsed * 1000);
  run.gamesPssKb = after.gamesPssKb;
  run.sshdPssKb = after.sshdPssKb;
  int perKind[2] = {0, 0};
  for (std::size_t i = 0; i < players.size(); ++i) {
    Player& p = *players[i];
    run.periods.insert(run.periods.end(), p.periods.begin(), p.periods.end());
    run.deaths += p.deaths;
    int kind = p.copies() ? 1 : 0;
    ++perKind[kind];
    run.wireBytesPerSecond[kind] += (bytesReadBy(p.clientPid()) - readBefore[i]) / elapsed;
    run.gameBytesPerSecond[kind] += static_cast<double>(p.received() - receivedBefore[i]) / elapsed;
  }
  for (int kind : {0, 1}) {
    if (perKind[kind] == 0) continue;
    run.wireBytesPerSecond[kind] /= perKind[kind];
    run.gameBytesPerSecond[kind] /= perKind[kind];
  }
  if (after.games != static_cast<std::size_t>(count)) {
    run.problem = std::to_string(after.games) + " games ran of " + std::to_string(count);
  }
  return run;
}

// ---- The section --------------------------------------------------------------------------------

std::string kb(double value) {
  return fixed(value / 1024, 1) + " MiB";
}

std::string rate(double bytesPerSecond) {
  return fixed(bytesPerSecond / 1000, 2) + " kB/s (" + fixed(bytesPerSecond * 8 / 1000, 1) +
         " kbit/s)";
}

void printRun(const Run& run) {
  if (!run.problem.empty()) {
    std::cout << "| " << run.players << " players | not measured: " << run.problem << " | | |\n";
    return;
  }
  const std::string who = std::to_string(run.players) + " players";
  const double n = run.players;
  double p99 = percentile99(run.periods);
  double totalPss = run.gamesPssKb + run.sshdPssKb;
  row(who + ": tick period as received", spread(run.periods),
      run.players == 100 ? "99th pct. at most 105 ms" : "",
      run.players == 100 ? yesNo(!run.periods.empty() && p99 <= 105) : "");
  row(who + ": the games' CPU",
      fixed(run.gamesCpuShare * 100, 1) + " % of a core, " + fixed(run.gamesCpuShare * 100 / n, 3) +
          " % a player",
      run.players == 100 ? "under one core" : "",
      run.players == 100 ? yesNo(run.gamesCpuShare < 1) : "");
  row(who + ": sshd's CPU",
      fixed(run.sshdCpuShare * 100, 1) + " % of a core, " + fixed(run.sshdCpuShare * 100 / n, 3) +
          " % a player",
      "", "");
  row(who + ": the players' side's CPU",
      "ssh clients " + fixed(run.clientsCpuShare * 100, 1) +
          " % of a core; this benchmark's one thread, which reads and shows every terminal, " +
          fixed(run.benchCpuShare * 100, 1) + " %",
      "", "");
  row(who + ": memory (PSS), games and sshd",
      kb(totalPss) + " (games " + kb(run.gamesPssKb) + ", sshd " + kb(run.sshdPssKb) + "), " +
          fixed(totalPss / n, 0) + " KiB a player",
      run.players == 100 ? "under 1 GB" : "",
      run.players == 100 ? yesNo(totalPss * 1024 < 1e9) : "");
  row(who + ": a player's link, without rectangle copies",
      rate(run.wireBytesPerSecond[0]) + " on the wire, " + rate(run.gameBytesPerSecond[0]) +
          " of the game's bytes",
      "", "");
  row(who + ": a player's link, with rectangle copies",
      rate(run.wireBytesPerSecond[1]) + " on the wire, " + rate(run.gameBytesPerSecond[1]) +
          " of the game's bytes",
      "", "");
  row(who + ": the run",
      fixed(run.seconds, 1) + " s measured, " + std::to_string(run.deaths) +
          " birds lost and started again; load average " + run.loadBefore + " before, " +
          run.loadAfter + " after",
      "", "");
}

const char* howTaken = R"(
How each figure is taken:

- **The server.** The game's own sshd from `packaging/ssh/sshd_config`, started by
  `scripts/ssh-server` as the user running the benchmark, on a free port of 127.0.0.1, each
  player logging in with a key (an sshd not run as root can check no password); the forced
  command is the game's session, which runs the benchmark build's game.
- **The players.** Each is `ssh -o SendEnv=LANG LC_*` in a pseudo-terminal of 131 x 36, with
  `LC_ALL=C.UTF-8`, connected in batches of 8 so as to stay under sshd's limit on connections
  not yet logged in. The benchmark plays every terminal itself: it answers the game's start-up
  queries as kitty does, half the players' terminals offering rectangle copies (a VT420's device
  attributes with rectangular editing, as xterm's) and half not, shows what arrives in libvterm
  and plays what it shows: a scripted player keeps the bird a few rows into the nearest gap and,
  when it dies all the same, starts a new game from the menu.
- **Tick period as received.** The time between two frames (two ends of a synchronized update)
  reaching a player's terminal while its bird flies, over every player; the benchmark waits
  on all the terminals at once with `poll()`, and reads each as soon as it has something.
- **CPU.** User and system time from `/proc/PID/stat` of the games, and of the sshd processes
  (the listener and each connection's two), over the measured stretch, as a share of one core;
  and so of the players' side: the ssh clients, and the benchmark itself, whose one thread
  reads every terminal, shows it in libvterm and plays it. Where that thread nears a whole core,
  it reads late, and the tick periods it notes are its own lateness as much as the server's.
- **Memory.** The proportional set size (`Pss` in `/proc/PID/smaps_rollup`) of the games and
  of the sshd processes at the end of the stretch: each page shared by n processes counts a
  n-th to each, so the sum is the memory they take together.
- **A player's link.** On the wire: what the player's ssh client read over the stretch
  (`rchar` in `/proc/PID/io`: the encrypted stream, with the few keys it read from its
  terminal); of the game's bytes: what reached the player's terminal.
)";

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  // 200 and 400 say how far past the goals' hundred one machine goes.
  std::vector<int> counts = {10, 50, 100, 200, 400};
  if (argc > 1) {
    counts.clear();
    for (int i = 1; i < argc; ++i) counts.push_back(std::stoi(argv[i]));
  }
  std::vector<Run> runs;
  for (int count : counts) {
    std::cerr << "ssh_bench: " << count << " players\n";
    runs.push_back(measure(count, seconds));
  }
  std::cout << "## Over ssh\n\n"
            << "`make bench` measures this section too (`bench/ssh_bench.cpp`; "
               "[doc/ssh.md](doc/ssh.md) tells how the game is served). The players' clients, "
               "the server and its games all ran on the one machine: "
            << machine() << ".\n\n";
  std::cout << "| figure | measured | goal | met |\n|---|---|---|---|\n";
  for (const Run& run : runs) printRun(run);
  std::cout << howTaken;
  return 0;
}

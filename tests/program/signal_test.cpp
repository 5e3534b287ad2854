// SPDX-License-Identifier: MIT
// The real program in a pseudo-terminal, ended, suspended and raced by signals: whatever comes,
// the terminal is left as the game found it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "console/sequences.h"
#include "support/pty.h"
#include "support/pty_answers.h"

namespace seq = console::seq;

namespace {

std::string visible(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return text;
}

// The modes are back, and every change the game sent was undone after the last time it was
// sent.
void expectLeftAsFound(const PtyGame& game, const std::string& what) {
  EXPECT_TRUE(game.modesAsFound()) << what << ": terminal modes not put back";
  const std::string& out = game.output();
  const std::pair<const char*, const char*> changes[] = {
      {seq::hideCursor, seq::showCursor},
      {seq::wrapOff, seq::wrapOn},
      {seq::keyboardDisambiguate, seq::keyboardPop},
      {seq::syncBegin, seq::syncEnd},
      {seq::lineDrawing, seq::ascii},
  };
  for (auto [change, undo] : changes) {
    std::size_t made = out.rfind(change);
    if (made == std::string::npos) continue;
    std::size_t undone = out.rfind(undo);
    EXPECT_TRUE(undone != std::string::npos && undone > made)
        << what << ": " << visible(change) << " never undone by " << visible(undo);
  }
}

int endingSignal(int status) {
  return status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string name(int signal) {
  return std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

// Busy: a sleep this short would overshoot by more than the moment it aims at.
void pauseUs(int us) {
  using namespace std::chrono;
  auto until = steady_clock::now() + microseconds(us);
  while (steady_clock::now() < until) {
  }
}

}  // namespace

TEST(SignalEnding, EverySignalThatWouldEndTheGamePutsTheTerminalBackFirst) {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,  SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,  SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGSYS,  SIGPROF, SIGVTALRM};
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
  signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
#endif
  for (int signal : signals) {
    PtyGame game(asKitty);
    ASSERT_TRUE(tookKittyAnswers(game));
    ::kill(game.pid(), signal);
    int status = game.wait();
    EXPECT_EQ(endingSignal(status), signal) << name(signal) << ", status " << status;
    expectLeftAsFound(game, name(signal));
  }
}

TEST(SignalEnding, ASignalIgnoredFromTheStartStaysIgnored) {
  PtyGame game({}, 131, 36,
               {"/bin/sh", "-c", "trap '' PIPE USR1; exec \"$0\"", VELMORINTAS_BINARY});
  ASSERT_TRUE(game.waitFor(menuPrompt));
  ::kill(game.pid(), SIGPIPE);
  ::kill(game.pid(), SIGUSR1);
  game.type("3");
  EXPECT_EQ(game.wait(), 0);
}

namespace {

// Fills the terminal's output, ends the game with SIGTERM and waits ten seconds at most for it to
// end, reading nothing: its wait status, or -1.
int endedWithTheTerminalFull(PtyGame& game) {
  game.fillOutput();
  ::kill(game.pid(), SIGTERM);
  int status = -1;
  for (int waited = 0; waited < 10'000; waited += 10) {
    if (::waitpid(game.pid(), &status, WNOHANG) == game.pid()) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace

// A terminal that takes no more output still gets its modes back, and the game still ends.
TEST(SignalEnding, ATerminalThatStopsReadingCannotHoldTheGameForever) {
  PtyGame game(asKitty);
  ASSERT_TRUE(tookKittyAnswers(game));
  int status = endedWithTheTerminalFull(game);
  EXPECT_EQ(endingSignal(status), SIGTERM) << "status " << status;
  EXPECT_TRUE(game.modesAsFound());
}

namespace {

// Whether the game has ended, leaving it to be waited for.
bool hasEnded(const PtyGame& game) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(game.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == game.pid();
}

// What the game wrote after the bytes fillOutput left in the terminal.
std::string afterTheFill(const PtyGame& game) {
  const std::string& out = game.output();
  std::size_t fill = out.rfind(std::string(1024, '.'));
  if (fill == std::string::npos) return {};
  std::size_t after = out.find_first_not_of('.', fill);
  return after == std::string::npos ? std::string() : out.substr(after);
}

}  // namespace

// A terminal that stops reading for a moment only, as one busy or scrolled back, gets the
// terminal handed back all the same when it reads again: the game waits for it (a second at
// most, which the test above sees end), the cursor shown and line wrap on. The test reads again
// 100 ms after the signal; a try in which the machine kept it from reading within 300 ms
// tells nothing, as the game may have been kept from its turn as long, and is made again.
TEST(SignalEnding, ATerminalThatReadsAgainAMomentLaterGetsEverythingBack) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* what;
    int signal;
    bool ends;  // by the signal; otherwise the game takes the terminal again and goes on
  } cases[] = {
      {"an ending signal", SIGTERM, true},
      {"Ctrl-Z without job control", SIGTSTP, false},
  };
  const int tries = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int attempt = 1;
    for (; attempt <= tries; ++attempt) {
      PtyGame game(asKitty);
      ASSERT_TRUE(tookKittyAnswers(game));
      game.fillOutput();
      Clock::time_point sent = Clock::now();
      ::kill(game.pid(), c.signal);
      while (Clock::now() < sent + 100ms && !hasEnded(game)) ::usleep(1000);
      bool ended = hasEnded(game);
      auto reading = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      if (reading > 300ms) {
        std::cout << c.what << ", try " << attempt << ": read again " << reading.count()
                  << " ms after the signal, too late to tell\n";
        continue;
      }
      EXPECT_FALSE(ended) << "ended without waiting for the terminal to read";
      if (c.ends) {
        int status = game.wait(10'000);
        EXPECT_EQ(endingSignal(status), c.signal) << "status " << status;
      } else {
        ASSERT_TRUE(game.waitFor(menuPrompt, 10'000)) << "the menu never came back";
        game.type("3");
        EXPECT_EQ(game.wait(10'000), 0);
      }
      // What came before the game took the terminal again, if it did.
      std::string after = afterTheFill(game);
      std::string handedBack = after.substr(0, after.find(seq::hideCursor));
      for (const char* undo : {seq::showCursor, seq::wrapOn, seq::keyboardPop}) {
        EXPECT_TRUE(handedBack.find(undo) != std::string::npos)
            << visible(undo)
            << " not sent once the terminal read again: " << visible(after.substr(0, 80));
      }
      expectLeftAsFound(game, c.what);
      break;
    }
    if (attempt > tries) {
      GTEST_SKIP() << "in " << tries << " tries the machine never let the test read again in time";
    }
  }
}

// A terminal that has no name the system can find, as in a container or a chroot without its
// /dev/pts, cannot hold the game either: the game hands it back through the session's /dev/tty,
// a description of its own that never blocks, rather than through standard output, which may
// block for ever. Seen in a mount namespace of the test's own with /dev/pts hidden, where the
// system lets the test make one.
TEST(SignalEnding, ATerminalWithNoNameStillCannotHoldTheGame) {
  PtyGame game(
      asKitty, {}, 131, 36,
      {"unshare", "--mount", "sh", "-c",
       "mount -t tmpfs none /dev/pts && { tty || :; } && exec \"$0\"", VELMORINTAS_BINARY});
  if (!game.waitFor("not a tty", 5000)) {
    GTEST_SKIP() << "no mount namespace with /dev/pts hidden: " << visible(game.output());
  }
  ASSERT_TRUE(tookKittyAnswers(game));
  int status = endedWithTheTerminalFull(game);
  EXPECT_EQ(endingSignal(status), SIGTERM) << "status " << status;
  EXPECT_TRUE(game.modesAsFound());
}

// Ctrl-Z where no shell looks after jobs, as under a plain pseudo-terminal: nobody could
// continue a stopped game, so it carries on where it was; and so again the next time, what the
// first suspension took down being set up anew.
TEST(SignalSuspend, CtrlZWithoutJobControlHandsTheTerminalBackEachTime) {
  PtyGame game(asKitty);
  ASSERT_TRUE(tookKittyAnswers(game));
  game.type("1");
  ASSERT_TRUE(game.waitFor(startPrompt));
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE("suspension " + std::to_string(time));
    game.type("\x1a");
    ASSERT_TRUE(game.waitFor(seq::keyboardPop)) << "the terminal not handed back";
    ASSERT_TRUE(game.waitFor(seq::showCursor));
    ASSERT_TRUE(game.waitFor(seq::hideCursor)) << "stopped for good";
    ASSERT_TRUE(game.waitFor(seq::keyboardDisambiguate));
    ASSERT_TRUE(game.waitFor(startPrompt));  // repainted whole
  }
  game.type("x");
  ASSERT_TRUE(game.waitFor(birdTop));
  game.type("\x1b[27u");
  ASSERT_TRUE(game.waitFor(menuPrompt));
  game.type("3");
  int status = game.wait();
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectLeftAsFound(game, "after Ctrl-Z");
}

namespace {

// A signal raced against the game's own changes to the terminal, started over and over with
// pauses drawn at random, in a terminal that answers as kitty does.
struct Race {
  const char* name;
  int starts;
  // Waits, and signals, as the race goes: `pause(most)` waits up to `most` microseconds.
  void (*provoke)(PtyGame& game, const std::function<void(int most)>& pause);
  std::vector<int> endings;  // the signals the game may end by
};

const Race races[] = {
    // An interrupt just after the first change to the terminal, while the start goes on.
    {"InterruptWhileStarting",
     200,
     [](PtyGame& game, const std::function<void(int)>& pause) {
       ASSERT_TRUE(game.spinFor(seq::hideCursor));  // the first change
       pause(30);
       ::kill(game.pid(), SIGINT);
     },
     {SIGINT}},
    // An interrupt while the terminal is set up again after a continue signal: each makes the
    // game hand the terminal back and take it again.
    {"InterruptWhileTakingTheTerminalBack",
     200,
     [](PtyGame& game, const std::function<void(int)>& pause) {
       ASSERT_TRUE(tookKittyAnswers(game));
       for (int i = 0; i < 10; ++i) {
         ::kill(game.pid(), SIGCONT);
         pause(60);
       }
       ::kill(game.pid(), SIGINT);
     },
     {SIGINT}},
    // A second ending signal while the first one is putting the terminal back.
    {"SecondSignalWhileTheFirstPutsTheTerminalBack",
     300,
     [](PtyGame& game, const std::function<void(int)>& pause) {
       ASSERT_TRUE(tookKittyAnswers(game));
       ::kill(game.pid(), SIGTERM);
       pause(60);
       ::kill(game.pid(), SIGHUP);
     },
     {SIGTERM, SIGHUP}},
};

// The seed of the pauses: VELMORINTAS_RACE_SEED's, to run a failed race again, or a new one.
unsigned raceSeed() {
  if (const char* given = std::getenv("VELMORINTAS_RACE_SEED")) {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

void PrintTo(const Race& race, std::ostream* out) {
  *out << race.name;
}

class SignalRace : public ::testing::TestWithParam<Race> {};

}  // namespace

TEST_P(SignalRace, LeavesTheTerminalAsFound) {
  const Race& race = GetParam();
  unsigned seed = raceSeed();
  std::cout << race.name << ": seed " << seed << " (VELMORINTAS_RACE_SEED=" << seed
            << " runs it again)\n";
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto pause = [&](int most) { pauseUs(std::uniform_int_distribution<int>(0, most)(random)); };
  for (int start = 0; start < race.starts; ++start) {
    PtyGame game(asKitty);
    race.provoke(game, pause);
    if (HasFatalFailure()) return;
    int status = game.wait();
    int signal = endingSignal(status);
    ASSERT_NE(std::find(race.endings.begin(), race.endings.end(), signal), race.endings.end())
        << "start " << start << ", status " << status;
    expectLeftAsFound(game, "start " + std::to_string(start));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Races, SignalRace, ::testing::ValuesIn(races),
                         [](const ::testing::TestParamInfo<Race>& info) {
                           return std::string(info.param.name);
                         });

// A terminal that cannot place the cursor is refused untouched, and so is one the game could not
// wait on (select() takes descriptors below FD_SETSIZE only); an unset TERM is no reason. With
// room below the limit for the wake pipe alone, the game plays and puts the terminal back
// through standard output.
TEST(SignalTerminal, RefusedUntouchedWhereItCannotPlay) {
  struct Case {
    const char* what;
    std::vector<std::string> command;
    const char* refusal;  // none when the game plays
  };
  const std::string game = VELMORINTAS_BINARY;
  // The game started with every descriptor from 3 to `last` taken.
  auto crowded = [&game](int last) -> std::vector<std::string> {
    return {"bash", "-c",
            "ulimit -n " + std::to_string(FD_SETSIZE + 100) + " && for fd in $(seq 3 " +
                std::to_string(last) + "); do eval \"exec $fd</dev/null\"; done && exec \"$0\"",
            game};
  };
  const Case cases[] = {
      {"TERM=dumb", {"env", "TERM=dumb", game}, "terminalul nu poate muta cursorul (TERM=dumb)"},
      {"TERM unset", {"env", "-u", "TERM", game}, nullptr},
      {"TERM empty", {"env", "TERM=", game}, nullptr},
      {"every descriptor select() can wait on taken", crowded(FD_SETSIZE + 50),
       "prea multe fisiere deschise"},
      // The wake pipe takes the last two below the limit.
      {"room for the wake pipe only", crowded(FD_SETSIZE - 3), nullptr},
  };
  for (const Case& c : cases) {
    std::string what = c.what;
    SCOPED_TRACE(what);
    PtyGame run(c.refusal ? PtyGame::Start{} : asKitty, {}, 131, 36, c.command);
    if (!c.refusal) {
      ASSERT_TRUE(tookKittyAnswers(run));
      run.type("3");
      EXPECT_EQ(run.wait(), 0) << what;
      for (const char* change : {seq::hideCursor, seq::wrapOff, seq::keyboardDisambiguate}) {
        EXPECT_NE(run.output().find(change), std::string::npos)
            << what << ": " << visible(change) << " never sent";
      }
    } else {
      int status = run.wait();
      ASSERT_TRUE(status != -1 && WIFEXITED(status)) << what << ": " << status;
      EXPECT_EQ(WEXITSTATUS(status), 1) << what;
      EXPECT_EQ(run.output(), "velmorintas: " + std::string(c.refusal) + "\r\n") << what;
    }
    expectLeftAsFound(run, what);
  }
}

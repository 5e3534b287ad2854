// SPDX-License-Identifier: MIT
// The game served over ssh by its own sshd (packaging/ssh): players in pseudo-terminals see the
// whole game, share one record, get nothing but the game, and leave no game behind when their
// connection goes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "console/sequences.h"
#include "record/record.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/game_helpers.h"
#include "support/held_lock.h"
#include "support/pilot.h"
#include "support/pty.h"
#include "support/pty_answers.h"
#include "support/run_program.h"
#include "support/ssh_server.h"
#include "support/texts.h"
#include "support/virtual_terminal.h"

using console::Screen;
using namespace std::chrono_literals;

namespace {

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The locale a UTF-8 client sends, as Debian's ssh_config has clients send LANG and LC_*.
const std::vector<std::string> sendLocale = {"-o", "SendEnv=LANG LC_*"};

// A player: an ssh client in a pseudo-terminal that the test plays the terminal for, with an
// emulator showing what arrives. It answers the game's start-up queries as kitty does.
class Player {
 public:
  Player(const SshServer& server, const std::vector<std::string>& options = sendLocale,
         const std::vector<std::string>& environment = {})
      : client_(asKitty, environment, 131, 36, server.client(options)), screen_(131, 36) {}

  PtyGame& client() { return client_; }
  void type(const std::string& keys) { client_.type(keys); }
  bool waitFor(const std::string& text, int ms = 10'000) { return client_.waitFor(text, ms); }

  // Reads for up to `ms`; true when a whole new frame came.
  bool look(int ms) {
    client_.drain(ms);
    bool framed = screen_.take(client_.output().substr(fed_));
    fed_ = client_.output().size();
    return framed;
  }
  Screen screen() const { return screen_.emulator().screen(); }

  // Waits up to `ms` for the screen to show what `wanted` looks for.
  bool waitForScreen(const std::function<bool(const Screen&)>& wanted, int ms = 10'000) {
    for (long long deadline = nowMs() + ms; nowMs() < deadline;) {
      look(10);
      if (wanted(screen())) return true;
    }
    return false;
  }

  // One frame's turn of flying: jumps as the pilot says until `passes` pipes are passed, then
  // into the next pipe; with none to pass, lets the bird fall out. False once the game is over.
  bool fly(int passes) {
    if (!look(2)) return !over();
    Screen now = screen();
    if (shows(now, gameOver)) return false;
    bool passing = panelScore(now).value_or(0) < passes;
    if (passing ? wantsJump(now) : passes > 0 && wantsToHitThePipe(now)) type(" ");
    return true;
  }
  bool over() const { return client_.output().find(gameOver) != std::string::npos; }

 private:
  PtyGame client_;
  StreamEmulator screen_;
  std::size_t fed_ = 0;
};

// A server for one test, or the test skipped saying why the machine cannot run one; a
// configuration that sshd or scripts/ssh-server refuses fails it.
#define START_SERVER(server)                                  \
  SshServer server;                                           \
  if ((server).misconfigured()) FAIL() << (server).problem(); \
  if (!(server).problem().empty()) GTEST_SKIP() << (server).problem()

// The same, for a test whose players need terminals.
#define START_SERVER_WITH_TERMINALS(server) \
  START_SERVER(server);                     \
  if (!(server).noTerminals().empty()) GTEST_SKIP() << (server).noTerminals()

// Waits up to `ms` for as many games as `count` below the server; their ids.
std::vector<pid_t> gamesRunning(const SshServer& server, std::size_t count, int ms = 10'000) {
  for (long long deadline = nowMs() + ms;; std::this_thread::sleep_for(10ms)) {
    std::vector<pid_t> games = server.games();
    if (games.size() >= count || nowMs() > deadline) return games;
  }
}

bool has(const std::vector<std::string>& environment, const std::string& variable) {
  return std::find(environment.begin(), environment.end(), variable) != environment.end();
}

bool hasName(const std::vector<std::string>& environment, const std::string& name) {
  return std::any_of(environment.begin(), environment.end(),
                     [&](const std::string& v) { return v.starts_with(name + "="); });
}

// The game's own screens, as the virtual terminal shows them to the same keys: what a client
// over ssh must show cell for cell.
struct Reference {
  Screen menu, instructions, startPrompt, gameOver;
};

Reference referenceScreens() {
  TempFolder state;
  record::setRecordFolder(state / "velmorintas");
  console::VirtualTerminal terminal;
  // The instructions and back, a game left to fall, the game-over screen closed, and leaving.
  terminal.type(0, "2");
  terminal.type(1000, "x");
  terminal.type(2000, "1");
  terminal.type(3000, "x");
  terminal.type(20'000, "x");
  terminal.type(21'000, "3");
  runProgram();
  record::setRecordFolder("");
  Reference reference;
  bool menuSeen = false;
  for (const auto& frame : terminal.frames()) {
    const Screen& screen = frame.screen;
    if (!menuSeen && isMenu(screen)) reference.menu = screen, menuSeen = true;
    if (shows(screen, instructionsTitle)) reference.instructions = screen;
    if (shows(screen, startPrompt) && shows(screen, howToPlay) && birdRow(screen) < 0) {
      reference.startPrompt = screen;
    }
    if (shows(screen, gameOver)) reference.gameOver = screen;
  }
  return reference;
}

// The final score the game-over screen shows, if it shows one.
std::optional<int> finalScore(const Screen& screen) {
  for (int y = 0; y < screen.rows(); ++y) {
    std::string row = screen.row(y);
    std::size_t at = row.find(scoreLabel);
    if (at == std::string::npos) continue;
    std::size_t from = at + scoreLabel.size();
    std::size_t to = row.find_first_not_of("0123456789", from);
    if (to > from) return std::stoi(row.substr(from, to - from));
  }
  return std::nullopt;
}

std::string differenceOf(const Screen& shown, const Screen& wanted) {
  for (int y = 0; y < wanted.rows(); ++y) {
    for (int x = 0; x < wanted.cols(); ++x) {
      if (shown.at(x, y) != wanted.at(x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): shows '" + shown.at(x, y) +
               "', the game draws '" + wanted.at(x, y) + "'\nrow shown:  " + shown.row(y) +
               "\nrow wanted: " + wanted.row(y);
      }
    }
  }
  return "";
}

}  // namespace

// ---- The whole game ---------------------------------------------------------------------------

TEST(SshGame, AWholeGameSeenCellForCell) {
  START_SERVER_WITH_TERMINALS(server);
  const Reference reference = referenceScreens();
  Player player(server);
  auto same = [](const Screen& wanted) {
    return [&wanted](const Screen& shown) { return differenceOf(shown, wanted).empty(); };
  };
  auto expectShows = [&](const Screen& wanted, const char* what) {
    EXPECT_TRUE(player.waitForScreen(same(wanted)))
        << what << ": " << differenceOf(player.screen(), wanted);
  };
  expectShows(reference.menu, "the menu");
  player.type("2");
  expectShows(reference.instructions, "the instructions");
  player.type("x");
  expectShows(reference.menu, "the menu again");
  player.type("1");
  expectShows(reference.startPrompt, "a new game");
  player.type("x");
  // In play the pipes' gaps are the game's own random numbers: the border and the side panel,
  // which do not move, are the new game's, and the bird flies.
  ASSERT_TRUE(player.waitForScreen([](const Screen& s) { return birdRow(s) > 0; }));
  for (int y = 0; y < 36; ++y) {
    for (int x : {0, 70, 130}) EXPECT_EQ(player.screen().at(x, y), reference.startPrompt.at(x, y));
  }
  for (int y = 0; y < 36; ++y) {
    EXPECT_EQ(player.screen().text(71, y, 59), reference.startPrompt.text(71, y, 59))
        << "row " << y;
  }
  expectShows(reference.gameOver, "the game-over screen, the bird fallen out");
  player.look(600);  // the screen takes no key in its first half second
  player.type("x");
  expectShows(reference.menu, "the menu after the game");
  player.type("3");
  EXPECT_EQ(player.client().wait(5000), 0) << "ssh did not end with the game's status";
  // The client sent a UTF-8 locale: the border is the shade character.
  EXPECT_NE(player.client().output().find(console::seq::shadeUtf8), std::string::npos);
  EXPECT_EQ(player.client().output().find(console::seq::lineDrawing), std::string::npos);
}

// A client that sends no locale, or one that is no UTF-8, gets the line-drawing set.
TEST(SshGame, TheBorderAsTheClientsLocaleShowsIt) {
  START_SERVER_WITH_TERMINALS(server);
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    bool utf8;
  } cases[] = {
      {"no locale sent", {}, {}, false},
      {"a UTF-8 locale this machine lacks", sendLocale, {"LC_ALL=xx_YY.UTF-8"}, true},
      {"a locale of one byte a character", sendLocale, {"LC_ALL=C"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Player player(server, c.options, c.environment);
    ASSERT_TRUE(player.waitFor(menuPrompt));
    player.type("1");
    ASSERT_TRUE(player.waitFor(startPrompt));
    const std::string& out = player.client().output();
    EXPECT_EQ(out.find(console::seq::shadeUtf8) != std::string::npos, c.utf8);
    EXPECT_EQ(out.find(console::seq::lineDrawing) != std::string::npos, !c.utf8);
    player.type("x");
    ASSERT_TRUE(player.waitFor(birdTop));
    player.type("\x1b[27u");
    ASSERT_TRUE(player.waitFor(menuPrompt));
    player.type("3");
    EXPECT_EQ(player.client().wait(5000), 0);
  }
}

// ---- One record for every player --------------------------------------------------------------

TEST(SshGame, FivePlayersAtOnceAndTheRecordTheBestOfThem) {
  START_SERVER_WITH_TERMINALS(server);
  const int players = 5;
  std::vector<std::unique_ptr<Player>> player;
  for (int i = 0; i < players; ++i) player.push_back(std::make_unique<Player>(server));
  for (auto& p : player) ASSERT_TRUE(p->waitFor(menuPrompt));
  EXPECT_EQ(gamesRunning(server, players).size(), static_cast<std::size_t>(players))
      << "five games at once";
  for (auto& p : player) p->type("1");
  for (auto& p : player) ASSERT_TRUE(p->waitFor(startPrompt));
  for (auto& p : player) p->type("x");
  // Player i passes i pipes, then lets the bird fall; all fly at once.
  std::vector<bool> flying(players, true);
  for (long long deadline = nowMs() + 30'000; nowMs() < deadline;) {
    bool any = false;
    for (int i = 0; i < players; ++i) {
      if (flying[i]) flying[i] = player[i]->fly(i);
      any = any || flying[i];
    }
    if (!any) break;
  }
  for (int i = 0; i < players; ++i) {
    SCOPED_TRACE("player " + std::to_string(i));
    // Each beat the one before it, which ended earlier; the first saved nothing.
    const std::string line = i == 0 ? recordLabel + "0" : "Record nou! " + std::to_string(i);
    EXPECT_TRUE(player[i]->waitForScreen([&](const Screen& s) { return shows(s, line); }))
        << "no " << line;
    EXPECT_EQ(finalScore(player[i]->screen()), i);
  }
  EXPECT_EQ(readFile(server.stateFolder() + "/velmorintas/record"),
            record::recordText(players - 1));
  for (auto& p : player) {
    p->look(600);
    p->type("x");
    ASSERT_TRUE(p->waitFor(menuPrompt));
    p->type("3");
  }
  for (auto& p : player) EXPECT_EQ(p->client().wait(5000), 0);
}

// ---- Nothing but the game ---------------------------------------------------------------------

namespace {

// Something listening on 127.0.0.1 or on a Unix socket, that counts who reaches it.
class Listener {
 public:
  explicit Listener(const std::string& path = "") {
    if (path.empty()) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
      name_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
      port_ = ntohs(address.sin_port);
    } else {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      name_ = path;
    }
    ::listen(fd_, 8);
  }
  ~Listener() { ::close(fd_); }
  const std::string& name() const { return name_; }
  int port() const { return port_; }
  bool reached() const {
    int fd = ::accept(fd_, nullptr, nullptr);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

 private:
  int fd_;
  int port_ = 0;
  std::string name_;
};

// Connects to a Unix socket and waits a while for anything to come through; whether it did.
bool anythingThrough(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  bool through = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    through = ::read(fd, &byte, 1) > 0;
  }
  ::close(fd);
  return through;
}

int exitStatus(int status) {
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A command asked for, with or without a terminal: never run.
TEST(SshRefuses, ACommandOfTheClientsOwn) {
  START_SERVER(server);
  const std::string marker = "VELMORINTAS-RAN-IT";
  const std::vector<std::string> command = {"echo", marker, ";", "cat", "/etc/passwd"};
  {
    SCOPED_TRACE("without a terminal: one line, saying to use ssh -t");
    PtyGame client({}, 131, 36, server.client({}, command));
    int status = client.wait(10'000);
    EXPECT_EQ(exitStatus(status), 1) << status;
    EXPECT_NE(client.output().find("conecteaza-te cu ssh -t"), std::string::npos)
        << client.output();
    EXPECT_EQ(client.output().find(marker), std::string::npos);
    EXPECT_EQ(client.output().find("root:"), std::string::npos);
  }
  {
    SCOPED_TRACE("with a terminal: the game");
    if (!server.noTerminals().empty()) GTEST_SKIP() << server.noTerminals();
    PtyGame client(asKitty, {}, 131, 36, server.client({"-tt"}, command));
    ASSERT_TRUE(client.waitFor(menuPrompt, 10'000)) << client.output();
    client.type("3");
    EXPECT_EQ(client.wait(5000), 0);
    EXPECT_EQ(client.output().find(marker), std::string::npos);
    EXPECT_EQ(client.output().find("root:"), std::string::npos);
  }
}

TEST(SshRefuses, AConnectionWithoutATerminal) {
  START_SERVER(server);
  PtyGame client({}, 131, 36, server.client({"-T"}));
  int status = client.wait(10'000);
  EXPECT_EQ(exitStatus(status), 1) << status;
  EXPECT_NE(client.output().find("VELMORINTAS se joaca intr-un terminal: conecteaza-te cu ssh -t"),
            std::string::npos)
      << client.output();
  EXPECT_TRUE(server.games().empty());
}

TEST(SshRefuses, Sftp) {
  START_SERVER(server);
  std::vector<std::string> words = server.client();
  words[0] = "sftp";
  words[3] = "-P";  // sftp's port option
  PtyGame client({}, 131, 36, words);
  int status = client.wait(10'000);
  EXPECT_NE(exitStatus(status), 0) << status;
  EXPECT_NE(client.output().find("subsystem request failed"), std::string::npos) << client.output();
}

// Each kind of forwarding, to something there to be reached: it never is.
TEST(SshRefuses, EveryKindOfForwarding) {
  START_SERVER(server);
  TempFolder sockets;
  Listener tcp;
  Listener unixSocket(sockets / "there.sock");
  const int remotePort = Listener().port();  // free once its listener is gone
  const std::string exitOnFailure = "ExitOnForwardFailure=yes";
  {
    SCOPED_TRACE("TCP, from the client's side (-W)");
    PtyGame client({}, 131, 36, server.client({"-W", tcp.name()}));
    EXPECT_EQ(exitStatus(client.wait(10'000)), 255);
    EXPECT_NE(client.output().find("administratively prohibited"), std::string::npos)
        << client.output();
    EXPECT_FALSE(tcp.reached());
  }
  {
    SCOPED_TRACE("TCP, from the server's side (-R)");
    PtyGame client({}, 131, 36,
                   server.client({"-N", "-o", exitOnFailure, "-R",
                                  "127.0.0.1:" + std::to_string(remotePort) + ":" + tcp.name()}));
    EXPECT_EQ(exitStatus(client.wait(10'000)), 255);
    EXPECT_NE(client.output().find("remote port forwarding failed"), std::string::npos)
        << client.output();
  }
  {
    SCOPED_TRACE("a Unix socket, from the client's side (-L)");
    const std::string local = sockets / "local.sock";
    PtyGame client({}, 131, 36, server.client({"-N", "-L", local + ":" + unixSocket.name()}));
    for (long long deadline = nowMs() + 10'000;
         nowMs() < deadline && !std::filesystem::exists(local);) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(local)) << client.output();
    EXPECT_FALSE(anythingThrough(local));
    EXPECT_FALSE(unixSocket.reached());
    EXPECT_TRUE(client.waitFor("open failed", 5000)) << client.output();
    EXPECT_EQ(client.wait(0), -1) << "the client ended: " << client.output();
  }
  {
    SCOPED_TRACE("a Unix socket, from the server's side (-R)");
    const std::string remote = sockets / "remote.sock";
    PtyGame client({}, 131, 36,
                   server.client({"-N", "-o", exitOnFailure, "-R", remote + ":" + tcp.name()}));
    EXPECT_EQ(exitStatus(client.wait(10'000)), 255);
    EXPECT_NE(client.output().find("remote port forwarding failed"), std::string::npos)
        << client.output();
    EXPECT_FALSE(std::filesystem::exists(remote));
  }
  {
    SCOPED_TRACE("a tunnel device (-w)");
    PtyGame client(
        {}, 131, 36,
        server.client({"-N", "-o", exitOnFailure, "-o", "Tunnel=point-to-point", "-w", "any"}));
    int status = client.wait(10'000);
    if (client.output().find("Tunnel device open failed") != std::string::npos) {
      std::cout << "a tunnel: not tried, this client cannot open a tunnel device of its own\n";
    } else {
      EXPECT_EQ(exitStatus(status), 255);
      EXPECT_NE(client.output().find("Tunnel forwarding failed"), std::string::npos)
          << client.output();
    }
  }
  EXPECT_FALSE(tcp.reached());
}

// The agent and X11, asked for by a client that has both, and the environment: the game gets
// neither, and of what the client sends only the locale, which the session makes the one UTF-8
// locale every system has.
TEST(SshRefuses, TheAgentX11AndTheClientsEnvironment) {
  START_SERVER_WITH_TERMINALS(server);
  TempFolder agentPlace;
  const std::string agentSocket = agentPlace / "agent.sock";
  // The client's own agent, for it to offer; ended with the test.
  struct Agent {
    pid_t pid;
    ~Agent() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } agent{::fork()};
  if (agent.pid == 0) {
    int nothing = ::open("/dev/null", O_WRONLY);
    ::dup2(nothing, STDOUT_FILENO);
    ::execlp("ssh-agent", "ssh-agent", "-D", "-a", agentSocket.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (long long deadline = nowMs() + 5000; nowMs() < deadline; std::this_thread::sleep_for(10ms)) {
    if (std::filesystem::exists(agentSocket)) break;
  }
  ASSERT_TRUE(std::filesystem::exists(agentSocket)) << "no agent for the client to offer";
  std::vector<std::string> options = {"-tt",
                                      "-A",
                                      "-X",
                                      "-o",
                                      "SendEnv=LANG LC_* LD_PRELOAD",
                                      "-o",
                                      "SetEnv=XDG_STATE_HOME=/tmp/elsewhere VELMORINTAS=1"};
  PtyGame client(
      asKitty,
      {"SSH_AUTH_SOCK=" + agentSocket, "DISPLAY=127.0.0.1:77", "LANG=xx_YY.UTF-8", "LD_PRELOAD="},
      131, 36, server.client(options));
  ASSERT_TRUE(client.waitFor(menuPrompt, 10'000)) << client.output();
  std::vector<pid_t> games = gamesRunning(server, 1);
  ASSERT_EQ(games.size(), 1u);
  std::vector<std::string> environment = environmentOf(games[0]);
  EXPECT_FALSE(hasName(environment, "SSH_AUTH_SOCK")) << "the agent forwarded";
  EXPECT_FALSE(hasName(environment, "DISPLAY")) << "X11 forwarded";
  EXPECT_FALSE(hasName(environment, "LD_PRELOAD"));
  EXPECT_FALSE(hasName(environment, "VELMORINTAS"));
  EXPECT_FALSE(hasName(environment, "LANG"));
  EXPECT_TRUE(has(environment, "XDG_STATE_HOME=" + server.stateFolder()));
  EXPECT_TRUE(has(environment, "LC_ALL=C.UTF-8"));
  EXPECT_TRUE(has(environment, "TERM=xterm-256color"));
  EXPECT_NE(client.output().find("X11 forwarding request failed"), std::string::npos);
  client.type("3");
  EXPECT_EQ(client.wait(5000), 0);
}

// ---- The connection gone, in every state ------------------------------------------------------

namespace {

struct HangUp {
  const char* name;
  // Takes the player to the state; the record's folder is the server's.
  std::function<void(Player&, const std::string& records)> reach;
};

void toPlay(Player& player) {
  ASSERT_TRUE(player.waitFor(menuPrompt));
  player.type("1");
  ASSERT_TRUE(player.waitFor(startPrompt));
  player.type("x");
  ASSERT_TRUE(player.waitFor(birdTop));
}

const HangUp hangUps[] = {
    {"Menu", [](Player& p, const std::string&) { ASSERT_TRUE(p.waitFor(menuPrompt)); }},
    {"Instructions",
     [](Player& p, const std::string&) {
       ASSERT_TRUE(p.waitFor(menuPrompt));
       p.type("2");
       ASSERT_TRUE(p.waitFor(instructionsTitle));
     }},
    {"Play", [](Player& p, const std::string&) { toPlay(p); }},
    {"GameOver",
     [](Player& p, const std::string&) {
       toPlay(p);
       ASSERT_TRUE(p.waitFor(recordLabel + "0"));
     }},
    // Another game holds the record's lock, and this one's save waits for it (a file that is no
    // record makes even a game of no score save, to move it aside).
    {"SaveWaitingForTheLock",
     [](Player& p, const std::string& records) {
       std::filesystem::create_directories(records);
       writeFile(records + "/record", "no record\n");
       toPlay(p);
       ASSERT_TRUE(p.waitFor(scoreLabel + "0"));
       p.look(800);  // past the screen's half second without keys, into the save
       ASSERT_EQ(p.client().output().find("Recordul"), std::string::npos) << "not waiting";
     }},
};

void PrintTo(const HangUp& hangUp, std::ostream* out) {
  *out << hangUp.name;
}

class SshHangUp : public ::testing::TestWithParam<HangUp> {};

}  // namespace

// The client killed: its connection goes, and the game with it, well within the second the
// game gives a terminal to take its last bytes; nothing is left below sshd.
TEST_P(SshHangUp, TheClientKilledLeavesNoGame) {
  START_SERVER_WITH_TERMINALS(server);
  const std::string records = server.stateFolder() + "/velmorintas";
  std::filesystem::create_directories(records);
  HeldLock lock(records);
  ASSERT_TRUE(lock.held());
  Player player(server);
  GetParam().reach(player, records);
  if (HasFatalFailure()) return;
  std::vector<pid_t> games = server.games();
  ASSERT_EQ(games.size(), 1u);
  std::vector<pid_t> below = server.below();
  ::kill(player.client().pid(), SIGKILL);
  long long killed = nowMs();
  auto allEnded = [&] {
    return std::all_of(below.begin(), below.end(), ended) && server.below().empty();
  };
  while (!allEnded() && nowMs() - killed < 2000) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(allEnded()) << "left after 2 s: " << server.below().size() << " processes";
  EXPECT_TRUE(ended(games[0])) << "the game still runs";
}

INSTANTIATE_TEST_SUITE_P(EveryState, SshHangUp, ::testing::ValuesIn(hangUps),
                         [](const auto& info) { return std::string(info.param.name); });

// SPDX-License-Identifier: MIT
// The game's own sshd for the tests and the benchmark, and what runs below it.
#include "support/ssh_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/files.h"

namespace {

// A port nothing listens on just now, chosen by the system.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool onPath(const std::string& program) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/local/sbin:/sbin";
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Each process's parent, from /proc.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command's name, in parentheses, may hold anything: the fields follow the last ')'.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    char state;
    pid_t parent;
    if (fields >> state >> parent) found[std::stoi(name)] = parent;
  }
  return found;
}

// Why an sshd run by this user cannot hand its connections terminals, if it cannot. sshd gives
// each terminal to the player and to the group tty; not run as root, it can do so only where
// the system makes new terminals the tty group's already, as Linux's devpts does when mounted
// with gid=5 (Debian's default; some containers mount it without).
std::string whyNoTerminals() {
  if (::getuid() == 0) return "";
  const group* tty = ::getgrnam("tty");
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return "no pseudo-terminals";
  struct stat terminal;
  bool made = ::grantpt(master) == 0 && ::stat(::ptsname(master), &terminal) == 0;
  ::close(master);
  if (!made) return "no pseudo-terminals";
  if (tty && terminal.st_gid != tty->gr_gid) {
    return "an sshd not run as root cannot give its connections terminals here: new terminals "
           "are not the tty group's (/dev/pts mounted without gid=" +
           std::to_string(tty->gr_gid) + ")";
  }
  return "";
}

}  // namespace

SshServer::SshServer() : noTerminals_(whyNoTerminals()) {
  for (const char* program : {"sshd", "ssh", "ssh-keygen"}) {
    if (!onPath(program)) {
      problem_ = std::string("no ") + program + " on this machine (openssh-server, openssh-client)";
      return;
    }
  }
  // Another program may take the port between its choice and sshd's start: a few tries.
  for (int tries = 0; tries < 5; ++tries) {
    if (start(freePort())) return;
  }
}

bool SshServer::start(int port) {
  port_ = port;
  const std::string logPath = folder_ / "sshd.log";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const std::string script = VELMORINTAS_SOURCE_DIR "/scripts/ssh-server";
    ::execl(script.c_str(), script.c_str(), folder().c_str(), std::to_string(port).c_str(),
            VELMORINTAS_SSH_SESSION, stateFolder().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find(listening) != std::string::npos) {
      problem_.clear();
      return true;
    }
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      problem_ = "sshd could not be started: " + log();
      return log().find("Address already in use") == std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  problem_ = "sshd did not listen within 20 s: " + log();
  return true;
}

SshServer::~SshServer() {
  if (pid_ <= 0) return;
  // Each connection's sshd is a session of its own, which outlives the listener: all go.
  std::vector<pid_t> left = below();
  ::kill(pid_, SIGTERM);
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool SshServer::misconfigured() const {
  const std::string said = log();
  for (const char* fault : {"ssh-server: ", "onfiguration option", "Unsupported option"}) {
    if (said.find(fault) != std::string::npos) return true;
  }
  return false;
}

std::string SshServer::log() const {
  return readFile(folder_ / "sshd.log").value_or("");
}

std::vector<std::string> SshServer::client(const std::vector<std::string>& options,
                                           const std::vector<std::string>& command) const {
  std::vector<std::string> words = {"ssh",
                                    "-F",
                                    "/dev/null",
                                    "-p",
                                    std::to_string(port_),
                                    "-i",
                                    folder_ / "client_key",
                                    "-o",
                                    "UserKnownHostsFile=" + (folder_ / "known_hosts"),
                                    "-o",
                                    "GlobalKnownHostsFile=/dev/null",
                                    "-o",
                                    "StrictHostKeyChecking=yes",
                                    "-o",
                                    "BatchMode=yes",
                                    "-o",
                                    "IdentitiesOnly=yes"};
  words.insert(words.end(), options.begin(), options.end());
  // The account running this, whatever the environment says, as scripts/ssh-server lets in.
  const passwd* account = ::getpwuid(::getuid());
  words.push_back(std::string(account ? account->pw_name : "root") + "@127.0.0.1");
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

std::vector<pid_t> SshServer::below() const {
  std::vector<pid_t> found;
  if (pid_ <= 0) return found;
  std::map<pid_t, pid_t> parent = parents();
  for (auto [pid, _] : parent) {
    for (pid_t up = parent[pid]; up > 1; up = parent.count(up) ? parent[up] : 0) {
      if (up == pid_) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::vector<pid_t> SshServer::games() const {
  std::error_code error;
  const auto game = std::filesystem::canonical(VELMORINTAS_BINARY, error);
  std::vector<pid_t> found;
  for (pid_t pid : below()) {
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && exe == game) found.push_back(pid);
  }
  return found;
}

bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::vector<std::string> environmentOf(pid_t pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/environ").value_or("");
  std::vector<std::string> variables;
  std::istringstream in(text);
  std::string variable;
  while (std::getline(in, variable, '\0')) variables.push_back(variable);
  return variables;
}

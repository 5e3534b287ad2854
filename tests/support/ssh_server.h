// SPDX-License-Identifier: MIT
// The game's own sshd, started from the shipped configuration by scripts/ssh-server as the user
// running the tests, on a free port of 127.0.0.1, for the tests and the benchmark that play
// over ssh; and what runs below it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

class SshServer {
 public:
  // Starts it, in a folder of its own; problem() says why it could not be.
  SshServer();
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // Empty when it runs; otherwise why it does not, for a test to skip with.
  const std::string& problem() const { return problem_; }
  // Whether it did not run because of its configuration, not of the machine: a fault.
  bool misconfigured() const;
  // Empty where it can give its connections terminals; otherwise why it cannot.
  const std::string& noTerminals() const { return noTerminals_; }
  int port() const { return port_; }
  // The folder the record is kept in, as XDG_STATE_HOME: the record is velmorintas/record.
  std::string stateFolder() const { return folder_ / "state"; }
  std::string folder() const { return folder_.str(); }
  // What sshd logged so far.
  std::string log() const;

  // The command line of a client that connects as a player, with `options` before the
  // destination and `command` after it.
  std::vector<std::string> client(const std::vector<std::string>& options = {},
                                  const std::vector<std::string>& command = {}) const;

  // Every process below sshd's listener: the connections' own sshd processes, and the games.
  std::vector<pid_t> below() const;
  // The games running below it.
  std::vector<pid_t> games() const;

 private:
  bool start(int port);

  TempFolder folder_;
  std::string problem_;
  std::string noTerminals_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Whether the process has ended (gone, or ended and not yet reaped).
bool ended(pid_t pid);
// The process's environment, one "NAME=value" each.
std::vector<std::string> environmentOf(pid_t pid);

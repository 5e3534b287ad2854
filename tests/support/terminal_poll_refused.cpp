// SPDX-License-Identifier: MIT
// Preloaded into the game, makes poll() treat terminals as macOS's does: a terminal in the set
// comes back at once as POLLNVAL, whatever was asked and however long the caller would wait.
// Other descriptors are polled for real, without waiting, so the answer is what that system
// gives for a mixed set.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>

namespace {

using PollFunction = int (*)(pollfd*, nfds_t, int);

PollFunction realPoll() {
  static PollFunction real = reinterpret_cast<PollFunction>(::dlsym(RTLD_NEXT, "poll"));
  return real;
}

int pollRefusingTerminals(pollfd* fds, nfds_t count, int timeout) {
  nfds_t terminals = 0;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd >= 0 && ::isatty(fds[i].fd)) ++terminals;
  }
  if (terminals == 0) return realPoll()(fds, count, timeout);
  int ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd < 0) continue;
    if (::isatty(fds[i].fd)) {
      fds[i].revents = POLLNVAL;
    } else {
      realPoll()(&fds[i], 1, 0);
    }
    if (fds[i].revents != 0) ++ready;
  }
  return ready;
}

}  // namespace

extern "C" {

int poll(pollfd* fds, nfds_t count, int timeout) {
  return pollRefusingTerminals(fds, count, timeout);
}

// The same call as a build with _FORTIFY_SOURCE makes it.
int __poll_chk(pollfd* fds, nfds_t count, int timeout, std::size_t) {
  return pollRefusingTerminals(fds, count, timeout);
}
}

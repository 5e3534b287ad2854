// SPDX-License-Identifier: MIT
// Preloaded into the game by the benchmark: notes when the game itself writes to the terminal
// and reads from it, on its own monotonic clock, and leaves the log in the file named by
// VELMORINTAS_FRAME_LOG when it ends. One line an event: "w" or "r", the time in
// milliseconds, and for a read its first byte.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Event {
  char kind;
  int firstByte;
  double ms;
};

constexpr int capacity = 1 << 16;
Event events[capacity];
int count = 0;

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void note(char kind, int firstByte, double ms) {
  if (count < capacity) events[count++] = {kind, firstByte, ms};
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void leaveLog() {
  const char* path = std::getenv("VELMORINTAS_FRAME_LOG");
  std::FILE* log = path ? std::fopen(path, "w") : nullptr;
  if (!log) return;
  for (int i = 0; i < count; ++i) {
    std::fprintf(log, "%c %.3f %d\n", events[i].kind, events[i].ms, events[i].firstByte);
  }
  std::fclose(log);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd == STDOUT_FILENO) note('w', 0, nowMs());
  return real(fd, data, size);
}

extern "C" ssize_t read(int fd, void* data, size_t size) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  ssize_t n = real(fd, data, size);
  if (fd == STDIN_FILENO && n > 0) note('r', *static_cast<unsigned char*>(data), nowMs());
  return n;
}

// SPDX-License-Identifier: MIT
// Preloaded into a program that saves the record, watches the calls it makes on the record's
// folder: it writes each to a log, one line a call, and can kill the program right after a
// given one, as a crash or a power cut would stop it there. A write it kills at is cut short,
// half of it written. It can also make a call fail as a disk or a file system might.
//
//   RECORD_CALLS_FOLDER   the record's folder; calls on anything else pass unwatched
//   RECORD_CALLS_LOG      the log, appended to: "open record.new", "write record.new", ...
//   RECORD_CALLS_KILL_AT  the number of the call, counted from 1, after which the program dies
//   RECORD_CALLS_NO_LOCKS set: the folder's file system refuses locks, as one without a lock
//                         service does (ENOLCK)
//   RECORD_CALLS_FAIL     "CALL NAME ERRNO": every such call on that file fails with that error
//                         number, not made ("lstat record.corrupt 5"); CALL is open, stat,
//                         lstat, rename (NAME the file moved) or unlink
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using WriteFunction = ssize_t (*)(int, const void*, std::size_t);
using FdFunction = int (*)(int);
using FcntlFunction = int (*)(int, int, ...);
using RenameFunction = int (*)(const char*, const char*);
using PathFunction = int (*)(const char*);
using MkdirFunction = int (*)(const char*, mode_t);

// The names of the descriptors opened on watched paths.
constexpr int trackedFds = 1024;
std::string names[trackedFds];
int calls = 0;

// The path's name within the watched folder: "." for the folder itself; empty when it is not
// watched.
std::string watched(const char* path) {
  const char* folder = std::getenv("RECORD_CALLS_FOLDER");
  if (!folder || !path) return {};
  std::size_t length = std::strlen(folder);
  if (std::strncmp(path, folder, length) != 0) return {};
  if (path[length] == '\0') return ".";
  if (path[length] != '/') return {};
  return path + length + 1;
}

std::string nameOf(int fd) {
  return fd >= 0 && fd < trackedFds ? names[fd] : std::string();
}

void log(const std::string& line) {
  const char* path = std::getenv("RECORD_CALLS_LOG");
  if (!path) return;
  int fd = real<OpenFunction>("open")(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  real<WriteFunction>("write")(fd, text.data(), text.size());
  real<FdFunction>("close")(fd);
}

bool dueToDie() {
  const char* at = std::getenv("RECORD_CALLS_KILL_AT");
  return at && std::atoi(at) == calls;
}

// The error number RECORD_CALLS_FAIL asks `call` on `name` to fail with; 0 when none.
int failureAsked(const char* call, const std::string& name) {
  const char* fail = std::getenv("RECORD_CALLS_FAIL");
  if (!fail || name.empty()) return 0;
  std::istringstream words(fail);
  std::string failing, on;
  int error = 0;
  words >> failing >> on >> error;
  return failing == call && on == name ? error : 0;
}

// Notes a call made on a watched file, and dies after it when it is the one asked for.
void made(const std::string& line) {
  ++calls;
  log(line);
  if (dueToDie()) ::raise(SIGKILL);
}

// stat and lstat, and their 64-bit names, alike: `call` is the name watched, logged and
// refused under, `symbol` the one called.
template <typename Status>
int status(const char* call, const char* symbol, const char* path, Status* buffer) {
  using StatusFunction = int (*)(const char*, Status*);
  std::string name = watched(path);
  int refused = failureAsked(call, name);
  int result = refused ? -1 : real<StatusFunction>(symbol)(path, buffer);
  int error = refused ? refused : errno;
  if (!name.empty()) made(call + (" " + name) + (result != 0 ? " failed" : ""));
  errno = error;
  return result;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...);
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int fcntl(int fd, int command, ...);
int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  std::string name = watched(path);
  int refused = failureAsked("open", name);
  int fd = refused ? -1 : real<OpenFunction>("open")(path, flags, mode);
  int error = refused ? refused : errno;
  if (!name.empty()) {
    if (fd >= 0 && fd < trackedFds) names[fd] = name;
    made((flags & O_CREAT ? "create " : "open ") + name + (fd < 0 ? " failed" : ""));
  }
  errno = error;
  return fd;
}

ssize_t write(int fd, const void* bytes, std::size_t size) {
  std::string name = nameOf(fd);
  if (name.empty()) return real<WriteFunction>("write")(fd, bytes, size);
  ++calls;
  bool cut = dueToDie() && size > 1;
  ssize_t n = real<WriteFunction>("write")(fd, bytes, cut ? size / 2 : size);
  log((cut ? "write (cut short) " : "write ") + name);
  if (dueToDie()) ::raise(SIGKILL);
  return n;
}

int fsync(int fd) {
  int result = real<FdFunction>("fsync")(fd);
  std::string name = nameOf(fd);
  if (!name.empty()) made("fsync " + name);
  return result;
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  std::string name = nameOf(fd);
  bool refused = !name.empty() && command == F_SETLK && std::getenv("RECORD_CALLS_NO_LOCKS");
  int result = refused ? -1 : real<FcntlFunction>("fcntl")(fd, command, argument);
  int error = refused ? ENOLCK : errno;
  if (!name.empty() && command == F_SETLK) made("lock " + name + (result != 0 ? " failed" : ""));
  // The game tells a lock held elsewhere from one refused by what the call left here.
  errno = error;
  return result;
}

int close(int fd) {
  std::string name = nameOf(fd);
  if (!name.empty()) names[fd].clear();
  int result = real<FdFunction>("close")(fd);
  if (!name.empty()) made("close " + name);
  return result;
}

int rename(const char* from, const char* to) {
  std::string name = watched(from);
  int refused = failureAsked("rename", name);
  int result = refused ? -1 : real<RenameFunction>("rename")(from, to);
  int error = refused ? refused : errno;
  if (!name.empty()) made("rename " + name + " " + watched(to) + (result != 0 ? " failed" : ""));
  errno = error;
  return result;
}

int unlink(const char* path) {
  std::string name = watched(path);
  int refused = failureAsked("unlink", name);
  int result = refused ? -1 : real<PathFunction>("unlink")(path);
  int error = refused ? refused : errno;
  if (!name.empty()) made("unlink " + name + (result != 0 ? " failed" : ""));
  errno = error;
  return result;
}

int stat(const char* path, struct stat* buffer) {
  return status("stat", "stat", path, buffer);
}

int lstat(const char* path, struct stat* buffer) {
  return status("lstat", "lstat", path, buffer);
}

int stat64(const char* path, struct stat64* buffer) {
  return status("stat", "stat64", path, buffer);
}

int lstat64(const char* path, struct stat64* buffer) {
  return status("lstat", "lstat64", path, buffer);
}

int mkdir(const char* path, mode_t mode) {
  int result = real<MkdirFunction>("mkdir")(path, mode);
  std::string name = watched(path);
  if (!name.empty()) made("mkdir " + name + (result != 0 ? " failed" : ""));
  return result;
}
}

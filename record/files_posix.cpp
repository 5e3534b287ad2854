// SPDX-License-Identifier: MIT
// The record's files on POSIX systems: open, lock, write, flush and rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "record/files.h"

namespace record::files {

namespace {

bool isFolder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int fd(File file) {
  return static_cast<int>(file);
}

}  // namespace

std::string pathOf(const std::string& folder, const char* name) {
  return folder + "/" + name;
}

std::string folderFromEnvironment() {
  auto withoutTrailingSlashes = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path == "/" ? std::string() : path;
  };
  // A relative XDG_STATE_HOME is invalid, and the rules say to ignore it.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return withoutTrailingSlashes(state) + "/velmorintas";
  // Folders are made below the home folder, never the home folder itself.
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/' && isFolder(home)) {
    return withoutTrailingSlashes(home) + "/.local/state/velmorintas";
  }
  return {};
}

// As mkdir -p, each new folder private to the player, as the XDG rules ask.
bool makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(folder.c_str(), 0700);
  return isFolder(folder);
}

File openLock(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

LockTry tryLock(File lock) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd(lock), F_SETLK, &whole) == 0) return LockTry::taken;
  return errno == EACCES || errno == EAGAIN || errno == EINTR ? LockTry::busy : LockTry::failed;
}

File openToRead(const std::string& path, Opened& opened) {
  // Without O_NONBLOCK a pipe put in the record's place would hold the game for ever.
  int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    opened = errno == ENOENT ? Opened::missing : Opened::other;
    return none;
  }
  struct stat status;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    opened = Opened::other;
    return none;
  }
  opened = Opened::file;
  return file;
}

long readSome(File file, char* bytes, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd(file), bytes, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

File createNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

long writeSome(File file, const char* bytes, std::size_t size) {
  for (;;) {
    ssize_t n = ::write(fd(file), bytes, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// fsync leaves the data in the drive's cache on macOS; F_FULLFSYNC gets it onto the disk.
bool flush(File file) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd(file), F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(fd(file)) == 0;
}

bool close(File file) {
  return ::close(fd(file)) == 0;
}

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void remove(const std::string& path) {
  ::unlink(path.c_str());
}

// Some file systems cannot flush a folder; the rename is done all the same, so a failure here
// is no failure to save.
void flushFolder(const std::string& folder) {
  int file = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file < 0) return;
  flush(file);
  ::close(file);
}

}  // namespace record::files

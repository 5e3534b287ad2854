// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "console/record_files.h"

namespace console {

namespace {

// How long a save waits for another game's: a save takes milliseconds, but a disk busy with
// other work can hold its flush for seconds. A game stopped while it held the lock is not
// waited for past this.
constexpr int lockTries = 500;
constexpr long lockRetryNs = 10'000'000;

bool isFolder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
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

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// fsync leaves the data in the drive's cache on macOS; F_FULLFSYNC gets it onto the disk.
bool flush(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(fd) == 0;
}

// Makes a rename in the folder last. Some file systems cannot flush a folder; the rename is
// done all the same, so a failure here is no failure to save.
void flushFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  flush(fd);
  ::close(fd);
}

}  // namespace

std::string recordFolderFromEnvironment() {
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

std::string RecordFiles::pathOf(const std::string& folder, const char* name) {
  return folder + "/" + name;
}

RecordFiles::~RecordFiles() {
  // Closing the lock file lets the lock go.
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

bool RecordFiles::lock() {
  if (!makeFolders(folder_)) return false;
  int fd = ::open(path("record.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  for (int tries = 1; ::fcntl(fd, F_SETLK, &whole) != 0; ++tries) {
    if ((errno != EACCES && errno != EAGAIN && errno != EINTR) || tries == lockTries) {
      ::close(fd);
      return false;
    }
    timespec pause{0, lockRetryNs};
    ::nanosleep(&pause, nullptr);
  }
  lock_ = fd;
  return true;
}

RecordRead RecordFiles::read(std::string& text) {
  // Without O_NONBLOCK a pipe put in the record's place would hold the game for ever.
  int fd = ::open(path("record").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? RecordRead::missing : RecordRead::unreadable;
  RecordRead found = RecordRead::unreadable;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    char bytes[maxRecordBytes + 1];
    std::size_t size = 0;
    ssize_t n = 0;
    while (size < sizeof bytes && (n = ::read(fd, bytes + size, sizeof bytes - size)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      size += static_cast<std::size_t>(n);
    }
    if (n >= 0) {
      text.assign(bytes, size);
      found = RecordRead::read;
    }
  }
  ::close(fd);
  return found;
}

bool RecordFiles::keepAside() {
  std::string aside = path("record.corrupt");
  struct stat status;
  if (::lstat(aside.c_str(), &status) == 0 || errno != ENOENT) return false;
  if (::rename(path("record").c_str(), aside.c_str()) != 0) return false;
  flushFolder(folder_);
  return true;
}

bool RecordFiles::replace(const std::string& text) {
  std::string temp = path("record.new");
  // Only a save holding the lock writes this file: one found here was left by a save cut
  // short, and goes. Should it be a link, the link goes, not what it points to.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  recordStepDone(RecordStep::tempCreated);
  std::size_t firstLine = text.find('\n') + 1;
  bool whole = writeAll(fd, text.data(), firstLine);
  if (whole) {
    recordStepDone(RecordStep::headingWritten);
    whole = writeAll(fd, text.data() + firstLine, text.size() - firstLine);
  }
  if (whole) recordStepDone(RecordStep::written);
  whole = whole && flush(fd);
  if (whole) recordStepDone(RecordStep::flushed);
  whole = ::close(fd) == 0 && whole;
  if (whole) recordStepDone(RecordStep::closed);
  if (!whole || ::rename(temp.c_str(), path("record").c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  recordStepDone(RecordStep::renamed);
  flushFolder(folder_);
  recordStepDone(RecordStep::folderFlushed);
  return true;
}

}  // namespace console

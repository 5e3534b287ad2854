// SPDX-License-Identifier: MIT
// Another game saving its record, played by a test: the record's lock held from outside.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// The record's lock in `folder`, held as another game holds it while it saves, until let go.
class HeldLock {
 public:
  explicit HeldLock(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
    fd_ = ::open((folder + "/record.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &whole) == 0;
  }
  ~HeldLock() { letGo(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return held_; }
  void letGo() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

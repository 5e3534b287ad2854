// SPDX-License-Identifier: MIT
// Keeping the best score: the save under the lock, the read, a damaged file moved aside, and
// the new record written beside the old and renamed over it.
#include "record/record.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <thread>

#include "base/write_all.h"
#include "record/files.h"

namespace record {

namespace {

constexpr std::string_view heading = "velmorintas-record 1\n";
constexpr std::string_view scoreLabel = "score ";
// A file longer than this is no record.
constexpr std::size_t maxRecordBytes = 64;
// How long a save waits for another game's: a save takes milliseconds, but a disk busy with
// other work can hold its flush for seconds. A game stopped while it held the lock is not
// waited for past this.
constexpr int lockTries = 500;
constexpr std::chrono::milliseconds lockRetry{10};

std::string& folderSetting() {
  static std::string folder;
  return folder;
}

// The record file, its lock, the new record's temporary file, and where a file that was no
// record is kept for a person to look at.
struct Paths {
  explicit Paths(const std::string& folder)
      : folder(folder),
        record(files::pathOf(folder, "record")),
        lock(files::pathOf(folder, "record.lock")),
        temporary(files::pathOf(folder, "record.new")),
        aside(files::pathOf(folder, "record.corrupt")) {}
  std::string folder, record, lock, temporary, aside;
};

// The lock saves take turns on, held while it lives.
class Lock {
 public:
  explicit Lock(const Paths& paths) {
    if (!files::makeFolders(paths.folder)) return;
    file_ = files::openLock(paths.lock);
    if (file_ == files::none) return;
    for (int tries = 1;; ++tries) {
      files::LockTry tried = files::tryLock(file_);
      if (tried == files::LockTry::taken) return;
      if (tried == files::LockTry::failed || tries == lockTries) break;
      std::this_thread::sleep_for(lockRetry);
    }
    files::close(file_);
    file_ = files::none;
  }
  // Closing the lock file lets the lock go.
  ~Lock() {
    if (file_ != files::none) files::close(file_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool held() const { return file_ != files::none; }

 private:
  files::File file_ = files::none;
};

enum class Found { missing, read, unreadable };

// Reads the record file, at most one byte more than a record can hold.
Found readRecord(const Paths& paths, std::string& text) {
  files::Opened opened;
  files::File file = files::openToRead(paths.record, opened);
  if (opened == files::Opened::missing) return Found::missing;
  if (file == files::none) return Found::unreadable;
  char bytes[maxRecordBytes + 1];
  std::size_t size = 0;
  long n = 1;
  while (size < sizeof bytes &&
         (n = files::readSome(file, bytes + size, sizeof bytes - size)) > 0) {
    size += static_cast<std::size_t>(n);
  }
  files::close(file);
  if (n < 0) return Found::unreadable;
  text.assign(bytes, size);
  return Found::read;
}

// Moves a file that is no record to record.corrupt; false, with nothing moved, when that is
// taken.
bool keepAside(const Paths& paths) {
  if (files::exists(paths.aside) || !files::rename(paths.record, paths.aside)) return false;
  files::flushFolder(paths.folder);
  return true;
}

// Makes `text` the record file's whole text: the old file stays until the new one is on the
// disk, so that a crash at any moment leaves one or the other.
bool replace(const Paths& paths, const std::string& text) {
  // Only a save holding the lock writes this file: one found here was left by a save cut
  // short, and goes. Should it be a link, the link goes, not what it points to.
  files::remove(paths.temporary);
  files::File file = files::createNew(paths.temporary);
  if (file == files::none) return false;
  bool whole = base::writeAll(text.data(), text.size(), [file](const char* bytes, std::size_t n) {
    return files::writeSome(file, bytes, n);
  });
  whole = whole && files::flush(file);
  whole = files::close(file) && whole;
  if (!whole || !files::rename(paths.temporary, paths.record)) {
    files::remove(paths.temporary);
    return false;
  }
  files::flushFolder(paths.folder);
  return true;
}

// Whether a save of `score` has anything to write, as the record's place looks without the
// lock: a new best, or a file that is no record to move aside. A save with nothing to write
// takes no lock, and so leaves no lock file behind.
bool needsWriting(const Paths& paths, int score) {
  std::string text;
  Found found = readRecord(paths, text);
  if (found == Found::unreadable) return false;
  if (found == Found::missing) return score > 0;
  std::optional<int> best = parseRecord(text);
  return !best || score > *best;
}

}  // namespace

std::string recordText(int score) {
  return std::string(heading) + std::string(scoreLabel) + std::to_string(score) + "\n";
}

std::optional<int> parseRecord(std::string_view text) {
  if (!text.starts_with(heading)) return std::nullopt;
  text.remove_prefix(heading.size());
  if (!text.starts_with(scoreLabel) || !text.ends_with('\n')) return std::nullopt;
  std::string_view digits = text.substr(scoreLabel.size(), text.size() - scoreLabel.size() - 1);
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::string recordFolderFromEnvironment() {
  return files::folderFromEnvironment();
}

void setRecordFolder(const std::string& folder) {
  folderSetting() = folder;
}

std::string recordPath() {
  const std::string& folder = folderSetting();
  return folder.empty() ? std::string() : files::pathOf(folder, "record");
}

}  // namespace record

RecordResult saveRecord(int score) {
  RecordResult result;
  score = std::max(score, 0);
  const std::string& folder = record::folderSetting();
  if (folder.empty()) {
    result.unsaved = true;
    return result;
  }
  record::Paths paths(folder);
  // Without the lock the record can still be read, as a rename leaves it whole, but it is never
  // written: another game may be writing it.
  std::optional<record::Lock> lock;
  if (record::needsWriting(paths, score)) lock.emplace(paths);
  bool locked = lock && lock->held();
  std::string text;
  record::Found found = record::readRecord(paths, text);
  if (found == record::Found::unreadable) {
    result.unreadable = true;
    return result;
  }
  if (found == record::Found::read) {
    if (std::optional<int> best = record::parseRecord(text)) {
      result.best = *best;
    } else {
      // A file that is not a record may still be one damaged by hand, holding a score higher
      // than this game's: it is never overwritten. It is moved to record.corrupt for a person
      // to look at, and the record starts again from this game. With a file there already,
      // both are left alone and nothing is saved until a person clears them.
      result.unreadable = true;
      if (!locked || !record::keepAside(paths)) return result;
    }
  }
  if (score <= result.best) return result;
  if (locked && record::replace(paths, record::recordText(score))) {
    result.beaten = true;
  } else {
    result.unsaved = true;
  }
  return result;
}

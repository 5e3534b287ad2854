// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "console/record.h"

// What each system provides for the record: its files in one folder.

namespace console {

enum class RecordRead {
  missing,     // no record yet
  read,        // the text is there, to be checked
  unreadable,  // something is there that cannot be read as a file
};

// The record file in a folder, with the lock file beside it that saves take turns on, the
// temporary file a new record is written to, and record.corrupt, where a file that was not a
// record is kept.
class RecordFiles {
 public:
  // A file longer than this is no record.
  static constexpr std::size_t maxRecordBytes = 64;

  explicit RecordFiles(std::string folder) : folder_(std::move(folder)) {}
  // Lets the lock go.
  ~RecordFiles();
  RecordFiles(const RecordFiles&) = delete;
  RecordFiles& operator=(const RecordFiles&) = delete;

  static std::string pathOf(const std::string& folder, const char* name);

  // Makes the folder where it is missing and takes the lock, waiting a while for another game
  // that holds it. False when there is no lock to be had.
  bool lock();
  // Reads the record file, at most one byte more than maxRecordBytes; never follows a link.
  RecordRead read(std::string& text);
  // Moves the record file to record.corrupt; false, with nothing moved, when that is taken.
  bool keepAside();
  // Makes `text` the record file's whole text: the old file stays until the new one is on the
  // disk, so that a crash at any moment leaves one or the other. Only with the lock held.
  bool replace(const std::string& text);

 private:
  std::string path(const char* name) const { return pathOf(folder_, name); }

  std::string folder_;
  std::intptr_t lock_ = -1;  // the lock file's descriptor or handle while it is held
};

// Tells the test hook, if any, that a step of the save is done.
void recordStepDone(RecordStep step);

}  // namespace console

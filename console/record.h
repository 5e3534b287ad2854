// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The best score, kept between runs in a small text file. The game sees only saveRecord in
// console.h; where the file lives is set up here, by the program's start and by tests.

namespace console {

// A record file's text: the line "velmorintas-record 1", then "score N".
std::string recordText(int score);
// The score a record file's text holds; none unless it is exactly such a text, N from 0 to the
// largest int written without a sign or leading zeros.
std::optional<int> parseRecord(std::string_view text);

// The folder the environment names for the record, by the system's conventions: on POSIX
// systems $XDG_STATE_HOME/velmorintas, else $HOME/.local/state/velmorintas; on Windows
// %LOCALAPPDATA%\velmorintas. Empty when the environment names no usable folder.
std::string recordFolderFromEnvironment();
// The record is kept in `folder` from now on, or nowhere when it is empty. It is kept nowhere
// until this is called, so that tests never reach a player's record.
void setRecordFolder(const std::string& folder);

// The steps of a save, in the order they are taken.
enum class RecordStep {
  locked,          // the lock file is held
  read,            // the record file has been read, or found missing
  keptAside,       // a corrupt record file has been moved aside
  tempCreated,     // the new record's temporary file exists, empty
  headingWritten,  // its first line is written
  written,         // all of it is written
  flushed,         // it is on the disk
  closed,
  renamed,        // it has replaced the record file
  folderFlushed,  // the rename is on the disk
};
// Called after each step of every save, for tests that stop a save part way as a kill would.
void setRecordStepHook(void (*hook)(RecordStep step));

}  // namespace console

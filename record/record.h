// SPDX-License-Identifier: MIT
// The best score, kept between runs in a small text file: the game-over screen keeps and shows
// it, the program's start says where it lives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a finished game's score did to the best score kept between runs.
struct RecordResult {
  // The best score before this game; 0 when there was none, or it could not be read.
  int best = 0;
  // The game's score beat it and is kept as the new best.
  bool beaten = false;
  // The record kept could not be read.
  bool unreadable = false;
  // A better score could not be kept, or there is nowhere to keep one.
  bool unsaved = false;

  bool operator==(const RecordResult&) const = default;
};

// Compares a finished game's score with the best kept between runs and keeps it if better.
RecordResult saveRecord(int score);

namespace record {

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
// The record file, empty when it is kept nowhere.
std::string recordPath();

}  // namespace record

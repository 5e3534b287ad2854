// SPDX-License-Identifier: MIT
#include "console/record.h"

#include <algorithm>
#include <climits>

#include "console/console.h"
#include "console/record_files.h"

namespace console {

namespace {

constexpr std::string_view heading = "velmorintas-record 1\n";
constexpr std::string_view scoreLabel = "score ";

std::string& folderSetting() {
  static std::string folder;
  return folder;
}

void (*stepHook)(RecordStep) = nullptr;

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

void setRecordFolder(const std::string& folder) {
  folderSetting() = folder;
}

void keepRecordAsTheEnvironmentSays() {
  setRecordFolder(recordFolderFromEnvironment());
}

std::string recordPath() {
  const std::string& folder = folderSetting();
  return folder.empty() ? std::string() : RecordFiles::pathOf(folder, "record");
}

void setRecordStepHook(void (*hook)(RecordStep)) {
  stepHook = hook;
}

void recordStepDone(RecordStep step) {
  if (stepHook) stepHook(step);
}

}  // namespace console

using console::RecordFiles;
using console::RecordRead;
using console::RecordStep;

RecordResult saveRecord(int score) {
  RecordResult result;
  score = std::max(score, 0);
  const std::string& folder = console::folderSetting();
  if (folder.empty()) {
    result.unsaved = true;
    return result;
  }
  RecordFiles files(folder);
  // Without the lock the record can still be read, as a rename leaves it whole, but it is never
  // written: another game may be writing it.
  bool locked = files.lock();
  if (locked) console::recordStepDone(RecordStep::locked);
  std::string text;
  RecordRead found = files.read(text);
  console::recordStepDone(RecordStep::read);
  if (found == RecordRead::unreadable) {
    result.unreadable = true;
    return result;
  }
  if (found == RecordRead::read) {
    if (std::optional<int> best = console::parseRecord(text)) {
      result.best = *best;
    } else {
      // A file that is not a record may still be one damaged by hand, holding a score higher
      // than this game's: it is never overwritten. It is moved to record.corrupt for a person
      // to look at, and the record starts again from this game. With a file there already,
      // both are left alone and nothing is saved until a person clears them.
      result.unreadable = true;
      if (!locked || !files.keepAside()) return result;
      console::recordStepDone(RecordStep::keptAside);
    }
  }
  if (score <= result.best) return result;
  if (locked && files.replace(console::recordText(score))) {
    result.beaten = true;
  } else {
    result.unsaved = true;
  }
  return result;
}

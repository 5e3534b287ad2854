// SPDX-License-Identifier: MIT
// The record on every system: its file's text, and what each system's files do with what they
// find in the record's place.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "console/console.h"
#include "record/files.h"
#include "record/record.h"
#include "support/files.h"
#include "support/temp_folder.h"

using record::parseRecord;
using record::recordText;

// Each score is written and parsed back, so the writer and the reader are held to the same format.
// The values cross the step from one digit to two and reach INT_MAX, the largest score that still
// has to be read back whole.
TEST(RecordText, TwoLinesAPersonCanRead) {
  EXPECT_EQ(recordText(0), "velmorintas-record 1\nscore 0\n");
  EXPECT_EQ(recordText(12), "velmorintas-record 1\nscore 12\n");
  for (int score : {0, 1, 9, 10, 12, 1000, INT_MAX - 1, INT_MAX}) {
    EXPECT_EQ(parseRecord(recordText(score)), score);
  }
}

TEST(RecordText, AnythingElseIsNoRecord) {
  // A valid first line, so the rows that start with it can only be refused for what follows it.
  const std::string heading = "velmorintas-record 1\n";
  const struct {
    const char* what;
    // A std::string rather than a C string, because the NUL row has to keep the bytes after its
    // NUL. That literal is given its length, 10: "score 1" is seven bytes, then the NUL, "2" and
    // the newline.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"the heading alone", heading},
      {"no score", heading + "score \n"},
      {"no final newline", heading + "score 12"},
      {"negative", heading + "score -3\n"},
      {"a plus sign", heading + "score +3\n"},
      {"a leading zero", heading + "score 012\n"},
      {"a space before the number", heading + "score  12\n"},
      {"a space after the number", heading + "score 12 \n"},
      {"one past the largest int", heading + "score 2147483648\n"},
      {"far beyond int", heading + "score 99999999999999999999\n"},
      {"trailing garbage", heading + "score 12\nxyz"},
      {"a second score", heading + "score 12\nscore 20\n"},
      {"a NUL in the number", heading + std::string("score 1\0002\n", 10)},
      {"Windows line ends", "velmorintas-record 1\r\nscore 12\r\n"},
      {"a later format", "velmorintas-record 2\nscore 12\n"},
      {"just the number", "12\n"},
      {"another program's file", "\x89PNG\r\n\x1a\n"},
      {"upper case", "VELMORINTAS-RECORD 1\nSCORE 12\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRecord(c.text), std::nullopt) << c.what;
}

// With an empty folder name there is no path to write to, so the save reports `unsaved`. Although
// 5 is above the `best` of 0, `beaten` stays false: a score that could not be kept is not
// announced as a new record.
TEST(RecordText, KeptNowhereUntilAFolderIsSet) {
  record::setRecordFolder("");
  EXPECT_EQ(record::recordPath(), "");
  RecordResult result = saveRecord(5);
  EXPECT_TRUE(result.unsaved);
  EXPECT_FALSE(result.beaten);
  EXPECT_EQ(result.best, 0);
}

namespace {

namespace fs = std::filesystem;

}  // namespace

TEST(RecordFilesEverywhere, WhatIsFoundInTheRecordsPlace) {
  const std::string r15 = recordText(15);
  // It begins with a complete, valid record, so a reader that looked only at the start would take
  // it for 15. The row expects it to count as unreadable and to be moved aside with all its bytes.
  const std::string longFile = r15 + std::string(1000, ' ');
  const struct {
    const char* what;
    // Null leaves the folder uncreated, so that row also shows that a save makes the folder
    // itself.
    std::function<void(const fs::path& folder)> setUp;
    int score;
    // The record as it stood before the save, not after it: 16 over 15 gives 15. It is 0 when
    // there was none or it could not be read.
    int best;
    bool beaten, unreadable, unsaved;
    // Nothing here means readFile gave no text, which is also what the row with a folder in the
    // record's place expects.
    std::optional<std::string> record;  // afterwards
    std::optional<std::string> aside;   // record.corrupt afterwards
  } cases[] = {
      {"no folder yet", nullptr, 4, 0, true, false, false, recordText(4), std::nullopt},
      {"a record beaten", [&](auto& f) { writeFile(f / "record", r15); }, 16, 15, true, false,
       false, recordText(16), std::nullopt},
      {"a record kept", [&](auto& f) { writeFile(f / "record", r15); }, 14, 15, false, false, false,
       r15, std::nullopt},
      {"a file longer than any record", [&](auto& f) { writeFile(f / "record", longFile); }, 3, 0,
       true, true, false, recordText(3), longFile},
      {"garbage with earlier garbage aside",
       [](auto& f) {
         // Moving this file aside would overwrite the garbage already there, so both files must
         // stay as they are, and the score of 3 is neither written nor called a new record.
         writeFile(f / "record", "hello\n");
         writeFile(f / "record.corrupt", "old\n");
       },
       3, 0, false, true, false, "hello\n", "old\n"},
      {"a folder in the record's place", [](auto& f) { fs::create_directory(f / "record"); }, 3, 0,
       false, true, false, std::nullopt, std::nullopt},
      {"a temporary file left by a save cut short",
       [&](auto& f) {
         writeFile(f / "record", r15);
         // The leftover holds the heading without a score. The save must get past it, store 20 and
         // leave no record.new behind.
         writeFile(f / "record.new", "velmorintas-record 1\n");
       },
       20, 15, true, false, false, recordText(20), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    fs::path folder = fs::path(temp.str()) / "velmorintas";
    if (c.setUp) {
      fs::create_directory(folder);
      c.setUp(folder);
    }
    record::setRecordFolder(folder.string());
    RecordResult result = saveRecord(c.score);
    // The folder is a global setting, so it is cleared before the checks; later tests then do not
    // save into this case's temporary folder. The checks below read the files by their own paths.
    record::setRecordFolder("");
    EXPECT_EQ(result.best, c.best);
    EXPECT_EQ(result.beaten, c.beaten);
    EXPECT_EQ(result.unreadable, c.unreadable);
    EXPECT_EQ(result.unsaved, c.unsaved);
    EXPECT_EQ(readFile(folder / "record"), c.record);
    EXPECT_EQ(readFile(folder / "record.corrupt"), c.aside);
    EXPECT_FALSE(fs::exists(folder / "record.new"));
  }
}

// Only the system's "no such file" says that nothing is at a path: a look-up refused for any
// other reason may hide a file, over which a damaged record must never be moved.
TEST(RecordFilesEverywhere, OnlyNoSuchFileIsNothingThere) {
  TempFolder temp;
  const fs::path folder = temp.str();
  writeFile(folder / "a-file", "");
  const struct {
    const char* what;
    fs::path path;
    // True also where the look-up fails for a reason other than a missing file.
    bool there;
  } cases[] = {
      {"a file", folder / "a-file", true},
      {"nothing", folder / "missing", false},
      {"nothing, in a folder that is missing", folder / "missing" / "record.corrupt", false},
#ifdef _WIN32
      {"a name the system refuses", folder / "record?corrupt", true},  // ERROR_INVALID_NAME
#else
      {"links in a loop on the way", folder / "loop" / "record.corrupt", true},  // ELOOP
      {"a name too long", folder / std::string(1000, 'x'), true},                // ENAMETOOLONG
#endif
  };
#ifndef _WIN32
  // The link's target is relative to its own folder, so it points to itself and a path through it
  // never resolves. The table above holds only paths, so making the link after it is early enough.
  fs::create_directory_symlink("loop", folder / "loop");
#endif
  for (const auto& c : cases) EXPECT_EQ(record::files::exists(c.path.string()), c.there) << c.what;
}

// The record file's text, on every system.
#include <gtest/gtest.h>

#include <climits>

#include "console/console.h"
#include "console/record.h"

using console::parseRecord;
using console::recordText;

// Both directions are checked: the exact bytes written, then that parsing gives the same score
// back.
TEST(RecordText, TwoLinesAPersonCanRead) {
  EXPECT_EQ(recordText(0), "velmorintas-record 1\nscore 0\n");
  EXPECT_EQ(recordText(12), "velmorintas-record 1\nscore 12\n");
  // The scores cross from one digit to two and end at INT_MAX, the largest value an int score can
  // hold.
  for (int score : {0, 1, 9, 10, 12, 1000, INT_MAX - 1, INT_MAX}) {
    EXPECT_EQ(parseRecord(recordText(score)), score);
  }
}

// Parsing is strict to the byte: heading, one space, plain digits, one newline, then the end.
TEST(RecordText, AnythingElseIsNoRecord) {
  const std::string heading = "velmorintas-record 1\n";
  // `text` is a std::string so that a row can hold a NUL. In that row "\000" ends after three
  // octal digits, so the ten bytes are "score 1", NUL, "2" and a newline.
  const struct {
    const char* what;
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

TEST(RecordText, KeptNowhereUntilAFolderIsSet) {
  console::setRecordFolder("");
  EXPECT_EQ(console::recordPath(), "");
  // 5 is above the best of 0, yet `beaten` stays false, because a score that was not stored is
  // reported as unsaved instead.
  RecordResult result = saveRecord(5);
  EXPECT_TRUE(result.unsaved);
  EXPECT_FALSE(result.beaten);
  EXPECT_EQ(result.best, 0);
}

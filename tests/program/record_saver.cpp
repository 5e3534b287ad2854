// SPDX-License-Identifier: MIT
// Saves a score as a game's end does, in a process of its own that the record tests can watch
// and kill from outside: record_saver FOLDER SCORE. Ends with 0 when the score beat the record,
// 1 when it did not, 2 when the record could not be read or saved.
#include <cstdlib>

#include "record/record.h"

int main(int argc, char* argv[]) {
  if (argc != 3) return 3;
  record::setRecordFolder(argv[1]);
  RecordResult result = saveRecord(std::atoi(argv[2]));
  return result.unreadable || result.unsaved ? 2 : result.beaten ? 0 : 1;
}

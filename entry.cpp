// SPDX-License-Identifier: MIT
// The program's entry: the record's place, the command line, the terminal, then the menu. All
// it calls is the front end's (main.h), which the tests drive as the program does.
#include <iostream>
#include <optional>

#include "console/console.h"
#include "main.h"
#include "record/record.h"

int main(int argc, char* argv[]) {
  record::setRecordFolder(record::recordFolderFromEnvironment());
  if (std::optional<int> status = commandLine(argc, argv, std::cout, std::cerr)) return *status;
  if (const char* problem = console::openTerminal()) {
    std::cerr << "velmorintas: " << problem << "\n";
    return 1;
  }
  run();
}

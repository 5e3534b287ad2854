// SPDX-License-Identifier: MIT
// The program's entry: the record's place (record/), the command line (main.h), the terminal
// (console/), then the menu. The front end's functions it calls are the ones the tests drive.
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

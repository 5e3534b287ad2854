// SPDX-License-Identifier: MIT
// The program's entry: the record's place (record/), the command line (main.h), the terminal
// (console/), then the menu. The front end's functions it calls are the ones the tests drive.
#include <cstdio>
#include <optional>

#include "console/console.h"
#include "main.h"
#include "record/record.h"

int main(int argc, char* argv[]) {
  record::setRecordFolder(record::recordFolderFromEnvironment());
  if (std::optional<Answer> answer = commandLine(argc, argv)) {
    return tell(*answer, stdout, stderr);
  }
  if (const char* problem = console::openTerminal()) {
    return tell({.status = 1, .errors = std::string("velmorintas: ") + problem + "\n"}, stdout,
                stderr);
  }
  run();
}

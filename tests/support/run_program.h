// SPDX-License-Identifier: MIT
// The whole program run on the virtual terminal, as a unit test runs it.
#pragma once

#include "main.h"
#include "support/fake_system.h"

// Runs the program from its start on the terminal attached last, until it ends; its exit
// status, or -1 when the scripted keys ran out first.
inline int runProgram() {
  try {
    run();
  } catch (const console::ProgramExit& exit) {
    return exit.status;
  } catch (const console::InputExhausted&) {
  }
  return -1;
}

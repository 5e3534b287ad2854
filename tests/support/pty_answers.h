// SPDX-License-Identifier: MIT
// What a terminal answers to the game's start-up queries, for the tests that play the real
// program in a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/sequences.h"
#include "support/pty.h"
#include "support/texts.h"

// What a terminal with the kitty keyboard protocol answers to the game's start-up queries: its
// keyboard flags, then its device attributes (a VT220 with colours).
inline const std::string kittyReply = "\x1b[?0u";
inline const std::string attributesReply = "\x1b[?62;22c";

// The game's start-up queries, as it sends them.
inline const std::string startQueries =
    std::string(console::seq::queryKeyboard) + console::seq::queryAttributes;

// A terminal whose answers to the start-up queries wait for the game before it asks: the game
// takes them however long the test takes to get a turn.
inline PtyGame::Start answering(const std::string& answers) {
  PtyGame::Start start;
  start.sent = answers;
  return start;
}
inline const PtyGame::Start asKitty = answering(kittyReply + attributesReply);

// Started `asKitty`, the game asks, enters the keyboard protocol and shows the menu, so that it
// has one more change to undo. Each wait ends as soon as what it waits for comes; the ten
// seconds are for a machine so loaded that the game gets no turn for seconds.
inline ::testing::AssertionResult tookKittyAnswers(PtyGame& game) {
  const int patience = 10'000;
  if (!game.waitFor(startQueries, patience)) {
    return ::testing::AssertionFailure() << "the game never asked the terminal";
  }
  if (!game.waitFor(console::seq::keyboardDisambiguate, patience)) {
    return ::testing::AssertionFailure() << "the game never entered the keyboard protocol";
  }
  if (!game.waitFor(menuPrompt, patience)) {
    return ::testing::AssertionFailure() << "the menu never came";
  }
  return ::testing::AssertionSuccess();
}

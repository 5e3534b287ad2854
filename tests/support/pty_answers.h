// SPDX-License-Identifier: MIT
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

// Answers the start-up queries as such a terminal does, so that the game has one more change
// to undo, and waits for the menu. Each wait ends as soon as what it waits for comes; the ten
// seconds are for a machine so loaded that the game gets no turn for seconds.
inline void answerAsKitty(PtyGame& game) {
  const int patience = 10'000;
  const std::string queries =
      std::string(console::seq::queryKeyboard) + console::seq::queryAttributes;
  ASSERT_TRUE(game.waitFor(queries, patience));
  game.type(kittyReply + attributesReply);
  ASSERT_TRUE(game.waitFor(console::seq::keyboardDisambiguate, patience));
  ASSERT_TRUE(game.waitFor(menuPrompt, patience));
}

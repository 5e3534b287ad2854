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
// to undo, and waits for the menu.
inline void answerAsKitty(PtyGame& game) {
  ASSERT_TRUE(
      game.waitFor(std::string(console::seq::queryKeyboard) + console::seq::queryAttributes));
  game.type(kittyReply + attributesReply);
  ASSERT_TRUE(game.waitFor(console::seq::keyboardDisambiguate));
  ASSERT_TRUE(game.waitFor(menuPrompt));
}

// SPDX-License-Identifier: MIT
// The game's own texts that tests wait for and read, in one place.
#pragma once

#include <string>
#include <vector>

// The bird's two rows, as it flies.
inline const std::string birdTop = "/--o\\";
inline const std::string birdBottom = "|___ >";
// The side panel's heading, there through every game.
inline const std::string howToPlay = "Cum se joaca:";
// The score and the record, each followed by its number.
inline const std::string scoreLabel = "Scorul tau: ";
inline const std::string recordLabel = "Record: ";
// The main menu's prompt.
inline const std::string menuPrompt = "Alege optiunea(1,2,3):";
// What a new game shows until a key sets the bird off.
inline const std::string startPrompt = "Apasa orice tasta";
// The instructions screen's heading, and its first rows from the top of the screen.
inline const std::string instructionsTitle = "INSTRUCTIUNI";
inline const std::vector<std::string> instructionsLines = {
    instructionsTitle,
    "----------------",
    "",
    " Apasa spacebar ca sa faci pasarea sa zboare",
    "   Apasa orice tasta sa reajungi la meniu.",
    "",
};
// What only the game-over screen shows.
inline const std::string gameOver = "AI PIERDUT";
// The game-over screen's first rows, from the top of the screen, before the score and record.
inline const std::vector<std::string> gameOverLines = {
    "",
    "                --------------------------",
    "                -------- AI PIERDUT :( -------",
    "                --------------------------",
    "",
    "                Apasa orice tasta sa reajungi la meniu.",
    "",
};
// What the device shows instead of the game in a window of `cols` x `rows`, too small for it.
inline std::string tooSmallMessage(int cols, int rows) {
  return "Fereastra e prea mica: trebuie 131x36, acum " + std::to_string(cols) + "x" +
         std::to_string(rows) + ".";
}

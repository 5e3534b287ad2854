// SPDX-License-Identifier: MIT
// The game's own texts that tests wait for and read, in one place.
#pragma once

#include <string>
#include <vector>

// The main menu's prompt.
inline const std::string menuPrompt = "Alege optiunea(1,2,3):";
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

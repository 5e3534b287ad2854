// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The game's own texts that tests wait for.
inline const std::string menuPrompt = "Alege optiunea(1,2,3):";

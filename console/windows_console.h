// SPDX-License-Identifier: MIT
// What the game gives back to the Windows console on the way out, decided from what the console
// reported: windows_system.cpp asks the console and makes the calls.
#pragma once

#include "base/windows_api.h"

namespace console {

// Quick edit, insert mode and auto position: the console takes them from a mode only with the
// extended flags flag, and reports them only while the last mode it was given had it.
inline constexpr DWORD privateInputModes =
    ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE | ENABLE_AUTO_POSITION;

// The input mode given back for the one found. Where the console reported them, they go back
// with the flag that makes it take them; where it hid them, as after a program that gave it a
// mode without the flag, the game cannot know them and gives back `hidden` instead, the ones a
// new console has, so that quick edit is not left off.
DWORD inputModeOnTheWayOut(DWORD found, DWORD hidden);

// The row of the buffer that the window put back, `rows` high in a buffer `bufferRows` high,
// starts at: where the window was (`top`), moved as little as shows the cursor's row.
int windowTopShowing(int cursor, int top, int rows, int bufferRows);

}  // namespace console

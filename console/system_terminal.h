#pragma once

namespace console {

// Takes over the terminal of the system the program runs on and runs the console services on
// it. Returns null when it did; otherwise, with nothing changed, why it could not, to be told
// to the player: standard input or output is not a terminal, or the terminal cannot place the
// cursor.
const char* openTerminal();

}  // namespace console

#pragma once

namespace console {

// Takes over the terminal of the system the program runs on and runs the console services on
// it. Returns false, with nothing changed, when standard input or output is not a terminal.
bool openTerminal();

}  // namespace console

// SPDX-License-Identifier: MIT
// What the game gives back to the Windows console on the way out.
#include "console/windows_console.h"

#include <algorithm>

namespace console {

DWORD inputModeOnTheWayOut(DWORD found, DWORD hidden) {
  bool reported = (found & (ENABLE_EXTENDED_FLAGS | privateInputModes)) != 0;
  DWORD mode = reported ? found : found | (hidden & privateInputModes);
  return mode | ENABLE_EXTENDED_FLAGS;
}

int windowTopShowing(int cursor, int top, int rows, int bufferRows) {
  rows = std::max(rows, 1);
  top = std::clamp(top, cursor - rows + 1, cursor);
  return std::clamp(top, 0, std::max(bufferRows - rows, 0));
}

}  // namespace console

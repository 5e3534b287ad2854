// SPDX-License-Identifier: MIT
// The Windows console's key events as the codes the game reads.
#pragma once

#include <vector>

#include "base/windows_api.h"

namespace console {

// Turns the Windows console's key events into the codes the game reads. A character is its
// code, beyond ASCII its bytes in UTF-8 as a terminal sends them; a special key gives its two
// codes (special_keys.h) whatever the modifiers; any other key without a character (Shift, a
// dead key, the Windows key) gives nothing. A key event counting repeats (a held key, keystrokes
// merged) gives its codes as many times, up to what a tick could take.
class KeyReader {
 public:
  void appendCodes(const KEY_EVENT_RECORD& event, std::vector<int>& codes);

 private:
  void character(wchar_t c, std::vector<int>& codes);

  wchar_t high_ = 0;  // the first half of a surrogate pair
};

}  // namespace console

// SPDX-License-Identifier: MIT
// What writing every drawing call straight through to the terminal would send: a
// cursor-position sequence for each gotoxy, then the text as the terminal takes it, the border
// as three bytes of UTF-8. The calls are caught on their way into the console services, while
// a pricing lives: the bench is linked with --wrap for gotoxy, writeAt, clearScreen and the
// text written to `out`.
#pragma once

#include <cstddef>

class WriteThrough {
 public:
  WriteThrough();
  ~WriteThrough();
  WriteThrough(const WriteThrough&) = delete;
  WriteThrough& operator=(const WriteThrough&) = delete;

  // The bytes priced since the last call.
  std::size_t take();
};

// SPDX-License-Identifier: MIT
// The loop that writes a whole buffer through a call that may take only part of it: the
// terminal on both systems and the record's files alike.
#pragma once

#include <cstddef>

namespace base {

// Writes `size` bytes from `data` through `writeSome(data, size)`, which returns how many it
// took, or 0 or less when it gives up; false when it did. Safe in a signal handler when
// `writeSome` is.
template <typename WriteSome>
bool writeAll(const char* data, std::size_t size, WriteSome writeSome) {
  while (size > 0) {
    auto taken = writeSome(data, size);
    if (taken <= 0) return false;
    data += taken;
    size -= static_cast<std::size_t>(taken);
  }
  return true;
}

}  // namespace base

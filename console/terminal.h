// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

struct Size {
  int cols;
  int rows;
};

// What the console services run on: the real terminal, or a virtual one in tests.
class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual Millis now() = 0;
  // Makes the terminal show `screen`.
  virtual void present(const Screen& screen) = 0;
  // Waits until `until` at the latest, or less when keys arrive, and queues them in `keys`.
  // Returns the screen's new size when the terminal's changed meanwhile.
  virtual std::optional<Size> waitInput(Millis until, KeyQueue& keys) = 0;
  // Queues the keys that are there now, without waiting; an Escape that came alone counts.
  virtual std::optional<Size> queueArrivedKeys(KeyQueue& keys) = 0;
  virtual void seedRandom() = 0;
  virtual int random() = 0;
  // Leaves with `status`, the terminal showing `screen` for good.
  [[noreturn]] virtual void exit(const Screen& screen, int status) = 0;
};

// Runs the console services on `terminal` with a blank screen of the given size and no keys.
void attach(Terminal& terminal, int cols, int rows);

}  // namespace console

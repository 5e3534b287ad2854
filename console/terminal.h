#pragma once

#include "console/keys.h"
#include "console/screen.h"

namespace console {

// What the console services run on: the real terminal, or a virtual one in tests.
class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual Millis now() = 0;
  // Makes the terminal show `screen`.
  virtual void present(const Screen& screen) = 0;
  // Waits until `until` at the latest, or less when input arrives, and feeds what arrived to
  // `keys`. With `until` already past it only takes what is there.
  virtual void waitInput(Millis until, KeyDecoder& keys) = 0;
  virtual void seedRandom() = 0;
  virtual int random() = 0;
  // Leaves with `status`, the terminal showing `screen` for good.
  [[noreturn]] virtual void exit(const Screen& screen, int status) = 0;
};

// Sees each drawing call as the game makes it: a way to measure what sending every call to the
// terminal as it comes would cost.
class Tap {
 public:
  virtual ~Tap() = default;
  virtual void moved(int x, int y) = 0;
  virtual void wrote(char c) = 0;
  virtual void cleared() = 0;
};

// Runs the console services on `terminal` with a blank screen of the given size and no keys.
void attach(Terminal& terminal, int cols, int rows);
void detach();
void setTap(Tap* tap);
// The screen the console services write into, and the keys they read.
Screen& screen();
KeyDecoder& keys();

}  // namespace console

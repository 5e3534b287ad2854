// SPDX-License-Identifier: MIT
// An independent terminal emulator (libvterm) that shows what the game wrote, for the tests that
// compare it with the game's own model of the screen and for the clients that play over ssh.
#pragma once

#include <vterm.h>

#include <memory>
#include <string>

#include "console/screen.h"

// A terminal of `cols` x `rows`, set up as the game sets up a real one, with a shell's prompt on
// it. Cells are read as the game's model keeps them: the border's cell, shade or line-drawing,
// as console::borderCell, any other that is not ASCII as '?'.
class Emulator {
 public:
  Emulator(int cols, int rows);

  // Plays `bytes` into the emulator. libvterm has no rectangle copy (DECCRA): the emulator
  // carries it out itself, from its own cells, so a copy is checked against what the terminal
  // shows, not the encoder's notes. A copy must come whole in one call.
  void feed(const std::string& bytes);

  char at(int x, int y) const;
  VTermPos cursor() const;
  // Every cell, as the game's model of the screen.
  console::Screen screen() const;
  // The first cell where the emulator and the model differ, or "" when none does.
  std::string differenceFrom(const console::Screen& screen) const;

 private:
  void write(const std::string& bytes);
  void copyRectangle(const std::string& params);

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* screen_;
  int cols_;
  int rows_;
};

// An emulator fed from a stream, such as a pseudo-terminal's, that may cut a frame anywhere: it
// plays whole synchronized updates, and holds the rest until the update ends.
class StreamEmulator {
 public:
  StreamEmulator(int cols, int rows) : emulator_(cols, rows) {}

  // Takes what arrived; true when it ended at least one whole frame.
  bool take(const std::string& bytes);
  // Plays what is held too, whole frame or not.
  void flush();
  const Emulator& emulator() const { return emulator_; }

 private:
  Emulator emulator_;
  std::string held_;
};

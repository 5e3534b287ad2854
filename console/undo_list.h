// SPDX-License-Identifier: MIT
// The undo list: each change made to the terminal, with what undoes it.
#pragma once

#include <csignal>

namespace console {

// The changes made to the terminal, each with what undoes it: made in order, undone last first
// on every road out, and made again after a suspension. A signal handler may walk it at any
// moment: a change is whole before it is counted, and counted before it is made, so that one
// the handler finds counted is undone even when its making was cut short; every undo is
// harmless on a terminal its change never reached.
class UndoList {
 public:
  // Bytes to send and a call to make, and the same to undo them; any may be left out.
  struct Change {
    const char* send = nullptr;
    void (*make)() = nullptr;
    const char* sendToUndo = nullptr;
    void (*undo)() = nullptr;
  };

  // Adds a change, which the next makeChanges makes. Changes beyond the capacity are not made.
  void add(const Change& change) {
    if (count_ < capacity) changes_[count_++] = change;
  }
  // Makes the changes not made yet, in order; `send` sends bytes.
  template <typename Send>
  void makeChanges(Send send) {
    while (made_ < count_) {
      const Change& change = changes_[made_];
      made_ = made_ + 1;
      if (change.make) change.make();
      if (change.send) send(change.send);
    }
  }
  // Undoes every change made, last first; nothing when none is. Safe in a signal handler when
  // `send` and the undo calls are.
  template <typename Send>
  void undoChanges(Send send) {
    while (made_ > 0) {
      const Change& change = changes_[made_ - 1];
      if (change.undo) change.undo();
      if (change.sendToUndo) send(change.sendToUndo);
      made_ = made_ - 1;
    }
  }
  bool anyMade() const { return made_ > 0; }

 private:
  static constexpr int capacity = 16;
  Change changes_[capacity];
  int count_ = 0;
  volatile std::sig_atomic_t made_ = 0;
};

}  // namespace console

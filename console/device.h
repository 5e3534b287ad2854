// SPDX-License-Identifier: MIT
// The device, the system part under it and the displays that frames go through. The console
// layer's parts, each once, and who calls whom:
//
//   console.h  the console services, all the game sees (gotoxy, readKey, sleepMs, quit...);
//              console.cpp runs them on a Device, and opens the terminal (openTerminal): the
//              system's own part first (openSystem), then the Device started on it.
//   Device     (here) a real terminal, whatever the system: it shows the frames, decodes the
//              keys, holds the game while the window is too small, repaints after a resize or
//              a resume, and starts every system alike (Device::start). It calls a System and
//              a Display, which are all that differs between systems. The tests'
//              VirtualTerminal is a Device on a scripted System (tests/support).
//   System     (here) one system's own part: its clock and waits, the window's size, bytes out,
//              signal keys, and handing the terminal back. PosixSystem, WindowsSystem and
//              WebSystem, each in its own *_system.cpp with its openSystem(), which makes the
//              system's own changes to the terminal.
//   Display    (here) how frames reach the screen: SequenceDisplay sends them as terminal
//              sequences through the Encoder (encoder.h); on Windows they may go by console
//              calls instead.
//
// Calls go down only: the game -> console.h -> Device -> System and Display.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/encoder.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/undo_list.h"

namespace console {

struct Size {
  int cols;
  int rows;
};

// The grid kept for a window of the given size: at least what the game needs, at most the
// largest kept, whatever the window reports.
Size gridFor(Size window);

// Whether a window is large enough for the game: as wide and as high as it needs, both.
bool fitsTheGame(Size window);

// Whether a terminal copies rectangles of its screen, by the numbers of its device attributes
// reply.
bool copiesRectangles(const std::vector<int>& attributes);

// What one wait of the system brought.
struct WaitResult {
  std::string bytes;            // what the terminal sent, to be decoded
  std::vector<int> keystrokes;  // keys a console decoded itself
  bool resized = false;
  bool resumed = false;  // back from a suspension: what the terminal shows is not known
};

// How the system waits, learns the window's size, suspends and hands the terminal back.
class System {
 public:
  virtual ~System() = default;
  // The monotonic clock, in milliseconds with their fractions.
  virtual Millis now();
  virtual Size size() = 0;
  // Waits until `until` at the latest, or less when something happens; with `until` already
  // past, only takes what is there.
  virtual WaitResult wait(Millis until) = 0;
  virtual void send(const std::string& bytes) = 0;
  // When the terminal is handed back, the cursor goes to the start of `row` of a window
  // `rows` high, or below its last row when `row` is `rows`.
  virtual void setExitRow(int row, int rows) = 0;
  // The terminal reported its interrupt, quit or suspend key as a key: act as the signal.
  virtual void signalKey(int code) = 0;
  // The device has started on the terminal, and the console services run on it.
  virtual void startedUp() {}
  // `frame` is shown: a system with a screen reader's view of the screen (the page) tells it
  // what the frame says.
  virtual void speak(const Screen& /*frame*/) {}
  // Puts the terminal back as it was found and ends the process with `status`.
  [[noreturn]] virtual void leave(int status) = 0;
};

// How frames reach the screen.
class Display {
 public:
  virtual ~Display() = default;
  // Makes the terminal show `frame`, sending only what changed since the last one shown.
  virtual void show(const Screen& frame) = 0;
  // What the terminal shows is not known any more: the next frame goes whole.
  virtual void forget() = 0;
  virtual void resize(Size window) = 0;
  // Shows only `text`, at the top-left.
  virtual void message(const std::string& text) = 0;
};

// Frames as terminal sequences, through the encoder.
class SequenceDisplay : public Display {
 public:
  SequenceDisplay(System& system, Size window, TerminalTraits traits);
  // Moves what slid sideways with the terminal's own rectangle copy.
  void copyRectangles(bool on) { encoder_.setRectangleCopy(on); }
  void show(const Screen& frame) override;
  void forget() override;
  void resize(Size window) override;
  void message(const std::string& text) override;

 private:
  System& system_;
  Encoder encoder_;
};

// What a system part brings to the start-up, beside the system and display its device was made
// with.
struct StartUp {
  // The system part's undo list, with its own changes to the terminal made; the changes every
  // terminal that takes sequences gets go after them, so that they are undone first.
  UndoList* changes = nullptr;
  // The display that sends terminal sequences; none where frames go by console calls.
  SequenceDisplay* sequences = nullptr;
  // Whether the terminal's replies to our queries come back as bytes: a console that decodes
  // its keys itself passes none on, and is not asked.
  bool hearsReplies = true;
  // The bytes the terminal sends for its interrupt, quit and suspend keys.
  std::string signalKeys = {};
};

// What one system's own part hands the opening of the terminal: its system and display, and
// what it brings to the start-up; or, with nothing changed, why the terminal cannot be the
// game's, to be told to the player.
struct OpenedSystem {
  const char* refusal = nullptr;
  System* system = nullptr;
  Display* display = nullptr;
  StartUp startUp = {};
};

// Each system's own part, in its *_system.cpp: makes the system's own changes to the terminal.
OpenedSystem openSystem();

// A real terminal, whatever the system: keys decoded and queued, replies to our queries noted,
// signal keys handed to the system. A window too small for the game says so and holds
// everything, time included, until it grows; after a resize or a resume the whole frame is
// painted again; the cursor leaves below what the program leaves on the screen.
class Device {
 public:
  Device(System& system, Display& display);
  virtual ~Device() = default;

  Millis now() { return system_.now(); }
  // Makes the terminal show `screen`. A virtual terminal may watch the frames go by.
  virtual void present(const Screen& screen);
  // Waits until `until` at the latest, or less when keys arrive, and queues them in `keys`.
  // Returns the screen's new size when the terminal's changed meanwhile.
  std::optional<Size> waitInput(Millis until, KeyQueue& keys);
  // Queues the keys that are there now, without waiting; an Escape that came alone counts.
  std::optional<Size> queueArrivedKeys(KeyQueue& keys);
  // Seeded from the calendar time; a virtual terminal chooses its numbers instead.
  virtual void seedRandom();
  virtual int random();
  // Leaves with `status`, the terminal showing `screen` for good.
  [[noreturn]] void exit(const Screen& screen, int status);

  // The start-up every system part runs: the changes every terminal gets, and the questions to
  // the terminal and what their answers turn on.
  void start(const StartUp& parts);

  // The grid the session should keep.
  Size grid() const { return gridFor(window_); }
  // Whether the terminal copies rectangles of its screen, by its device attributes.
  bool copiesRectangles() const { return console::copiesRectangles(attributes_); }
  // Shows the last frame whole, or why it cannot be shown.
  void repaint();
  bool tooSmall() const { return !fitsTheGame(window_); }

 private:
  // Waits up to `timeout` for the device attributes reply, which every terminal sends after
  // its answers to earlier queries; keys typed meanwhile are kept for the game.
  void waitForAttributesReply(Millis timeout);
  // Asks the terminal whether it speaks the kitty keyboard protocol and what it is; the device
  // attributes reply, which every terminal sends, comes after the first answer and says whether
  // it copies rectangles. Whether the keyboard protocol replied.
  bool askTerminal(SequenceDisplay& display);
  // Makes the changes on `changes` not made yet, sending their bytes to the terminal.
  void makeChanges(UndoList& changes);
  void waitOnce(Millis until, KeyQueue& keys);
  void dispatch(const std::vector<Decoded>& decoded, KeyQueue& keys);
  void passOnTypedAhead(KeyQueue& keys);
  void resize(Size window);
  void showTooSmall();

  System& system_;
  Display& display_;
  KeyDecoder decoder_;
  KeyQueue typedAhead_;  // typed before the session took its first keys
  Size window_;
  Screen lastFrame_;
  std::optional<Size> resized_;
  bool keyboardProtocolReplied_ = false;
  std::vector<int> attributes_;  // the device attributes reply's numbers, once it came
  std::mt19937 engine_;
};

// Runs the console services on `device` with a blank screen of the given size and no keys.
void attach(Device& device, int cols, int rows);
// Starts `device` on its terminal and runs the console services on it, as the program opens
// every terminal; a window too small for the game says so at once.
void startOn(Device& device, const StartUp& parts);

}  // namespace console

// SPDX-License-Identifier: MIT
// The pause where the browser takes the player away: a hidden tab, a window without the focus,
// a phone held upright, or the picture lost in play. The game is asked to hold between two
// ticks, and the page says so once it does; a player back before that takes nothing of it, and
// one back after it goes on with a key or a tap, which does nothing else.
import { upright } from "./fit.js";
import { tellGame } from "./game.js";
import { pageState } from "./state.js";

// The pause, as the page has it:
//   "off"     none: the game runs between its ticks;
//   "asked"   the player is away, and the game was asked to hold at its next tick;
//   "paused"  the game holds, and the note says so until a key or a tap goes on.
let pause = "off";
// A reason to be away that the page keeps until the pause shows: the picture lost in play,
// which comes back at once, but the player has to see the game again first.
let pictureLost = false;
const note = document.getElementById("paused");

function away() {
  return document.hidden || !document.hasFocus() || upright() || pictureLost;
}

// Asks for the pause, or takes the asking back, as the player is away or back.
function checkAway() {
  if (pageState() !== "running") return;
  if (pause === "off" && away()) {
    pause = "asked";
    tellGame({ type: "pause" });
  } else if (pause === "asked" && !away()) {
    pause = "off";
    tellGame({ type: "cancel-pause" });
  }
}

// The game holds between two ticks.
function gamePaused() {
  pause = "paused";
  pictureLost = false;
  note.hidden = false;
}

// Whether a key or a tap is the pause's, which it ends where the player is back.
function keyForPause() {
  if (pause !== "paused") return false;
  if (!away()) {
    pause = "off";
    note.hidden = true;
    tellGame({ type: "resume" });
  }
  return true;
}

// The picture lost in a game in play: held as in a hidden tab.
function pauseForPicture() {
  pictureLost = true;
  checkAway();
}

function watchForAway() {
  document.addEventListener("visibilitychange", checkAway);
  window.addEventListener("blur", checkAway);
  window.addEventListener("focus", checkAway);
}

export { checkAway, gamePaused, keyForPause, pauseForPicture, watchForAway };

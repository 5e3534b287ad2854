// SPDX-License-Identifier: MIT
// The page's state, changed here alone: the game "loading", then "running", then "ended" with
// '3' or stopped on an "error". The body shows it as data-state, for the style sheet and the
// tests; index.html's own scripts, written for any browser, set "error" before this runs.

// The states each state may go to: a game that has ended or failed stays so.
const next = {
  loading: ["running", "error"],
  running: ["ended", "error"],
  ended: [],
  error: [],
};

function pageState() {
  return document.body.dataset.state;
}

// Whether the page went over to `state`.
function changeState(state) {
  if (!next[pageState()].includes(state)) return false;
  document.body.dataset.state = state;
  return true;
}

export { changeState, pageState };

// SPDX-License-Identifier: MIT
// The game's worker, which index.html starts before the page's scripts: the page tells it
// things, each message an object with a `type` (doc/web.md's table of messages).

function tellGame(message, transfer = []) {
  window.game.worker.postMessage(message, transfer);
}

export { tellGame };

// SPDX-License-Identifier: MIT
// The page's terminal: xterm.js at the game's 131x36 cells, opened once the page knows that the
// browser can run the game.
import { Terminal } from "./xterm.mjs";

const columns = 131;
const rows = 36;
const baseFontSize = 16;
// The border's shade.
const border = "\u2592";

let term = null;
let element = null;

function openTerminal() {
  term = new Terminal({
    cols: columns,
    rows: rows,
    scrollback: 0,
    fontSize: baseFontSize,
    // Each has the shade block of the border.
    fontFamily: '"DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace',
    cursorBlink: false,
    theme: { background: "#000000", foreground: "#d0d0d0" },
  });
  // The page's terminal, for whoever looks at the page from the browser's console.
  window.term = term;
  element = document.getElementById("terminal");
  term.open(element);
}

export { baseFontSize, border, columns, element, openTerminal, rows, term };
